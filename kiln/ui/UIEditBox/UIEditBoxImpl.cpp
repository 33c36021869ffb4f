#include "ui/UIEditBox/UIEditBoxImpl.h"

namespace kiln {
namespace ui {

EditBoxImpl::~EditBoxImpl() = default;

} // namespace ui
} // namespace kiln
