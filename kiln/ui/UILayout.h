#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/ObjectFactory.h"
#include "base/Types.h"
#include "math/Rect.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "ui/UILayoutProtocol.h"
#include "ui/UIWidget.h"

namespace kiln {

class DrawNode;
class LayerColor;
class LayerGradient;
class StencilStateManager;

// Where a background image came from.
struct ResourceData
{
    int type = 0;
    std::string file;
    std::string plist;
};

namespace ui {

class Scale9Sprite;

// The container widget: it arranges its children with the layout manager its
// type selects, can clip what it draws to its bounds by stencil or scissor,
// draws an optional colour, gradient or image background behind its
// children, and passes keyboard focus among them.
//
// Created by name through the object factory as "Layout".
class Layout : public Widget, public LayoutProtocol
{
public:
    enum class Type
    {
        ABSOLUTE = 0,
        VERTICAL = 1,
        HORIZONTAL = 2,
        RELATIVE = 3
    };

    enum class ClippingType
    {
        STENCIL = 0,
        SCISSOR = 1
    };

    enum class BackGroundColorType
    {
        NONE = 0,
        SOLID = 1,
        GRADIENT = 2
    };

    static Layout* create();
    static Ref* createInstance();

    ~Layout() override;

    std::string getDescription() const override;

    // Every form gives a widget child the layout parameter this layout's type
    // needs when it lacks one, and marks the layout for a new pass.
    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildren() override;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    void onEnter() override;
    void onExit() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;

    // Background image.
    void setBackGroundImage(const std::string& fileName, TextureResType texType = TextureResType::LOCAL);
    void removeBackGroundImage();
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return _backGroundScale9Enabled; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return _backGroundImageCapInsets; }
    const Size& getBackGroundImageTextureSize() const { return _backGroundImageTextureSize; }
    void setBackGroundImageColor(const Color3B& color);
    const Color3B& getBackGroundImageColor() const { return _backGroundImageColor; }
    void setBackGroundImageOpacity(uint8_t opacity);
    uint8_t getBackGroundImageOpacity() const { return _backGroundImageOpacity; }
    void updateBackGroundImageColor();
    void updateBackGroundImageOpacity();
    void updateBackGroundImageRGBA();
    ResourceData getRenderFile();

    // Background colour: none, solid or a two-colour gradient.
    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return _colorType; }
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return _cColor; }
    void setBackGroundColor(const Color3B& startColor, const Color3B& endColor);
    const Color3B& getBackGroundStartColor() const { return _gStartColor; }
    const Color3B& getBackGroundEndColor() const { return _gEndColor; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return _cOpacity; }
    void setBackGroundColorVector(const Vec2& vector);
    const Vec2& getBackGroundColorVector() const { return _alongVector; }

    // Clipping. The stencil node exists exactly while stencil clipping is on.
    virtual void setClippingEnabled(bool enabled);
    virtual bool isClippingEnabled() const { return _clippingEnabled; }
    void setClippingType(ClippingType type);
    ClippingType getClippingType() const { return _clippingType; }
    // In world points: the layout's box, cut to its clipping ancestors' boxes.
    const Rect& getClippingRect();

    virtual void setLayoutType(Type type);
    virtual Type getLayoutType() const { return _layoutType; }
    virtual void forceDoLayout();
    virtual void requestDoLayout();
    void doLayout() override;
    LayoutManager* createLayoutManager() override;
    Size getLayoutContentSize() const override { return getContentSize(); }
    const Vector<Node*>& getLayoutElements() const override { return getChildren(); }

    // Focus.
    void setLoopFocus(bool loop) { _loopFocus = loop; }
    bool isLoopFocus() const { return _loopFocus; }
    void setPassFocusToChild(bool pass) { _passFocusToChild = pass; }
    bool isPassFocusToChild() const { return _passFocusToChild; }
    Widget* findNextFocusedWidget(FocusDirection direction, Widget* current) override;

    // Chooses which child takes the focus when it passes into this layout.
    std::function<int(FocusDirection, Widget*)> onPassFocusToChild;

    static ObjectFactory::TInfo __Type;

protected:
    Layout();

    bool init() override;
    void onSizeChanged() override;
    Widget* createCloneInstance() override;
    void copySpecialProperties(Widget* model) override;
    void copyClonedWidgetChildren(Widget* model) override;

    void supplyTheLayoutParameterLackToChild(Widget* child);
    void addBackGroundImage();
    void setStencilClippingSize(const Size& size);

    void stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    void onBeforeVisitScissor();
    void onAfterVisitScissor();

    // Focus helpers.
    Size getLayoutAccumulatedSize() const;
    Vec2 getWorldCenterPoint(Widget* widget) const;
    Widget* getNextFocusedWidget(FocusDirection direction, Widget* current);
    Widget* getPreviousFocusedWidget(FocusDirection direction, Widget* current);
    Widget* passFocusToChild(FocusDirection direction, Widget* current);
    void findProperSearchingFunctor(FocusDirection direction, Widget* baseWidget);
    int findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    int findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget);
    int findFirstFocusEnabledWidgetIndex();
    Widget* findFocusEnabledChildWidgetByIndex(int64_t index);
    Widget* getChildWidgetByIndex(int64_t index) const;
    bool checkFocusEnabledChild() const;
    Widget* findFirstNonLayoutWidget();
    bool isLastWidgetInContainer(Widget* widget, FocusDirection direction) const;
    bool isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const;
    float calculateNearestDistance(Widget* baseWidget);
    float calculateFarthestDistance(Widget* baseWidget);

    bool _backGroundScale9Enabled;
    Scale9Sprite* _backGroundImage;
    std::string _backGroundImageFileName;
    Rect _backGroundImageCapInsets;
    BackGroundColorType _colorType;
    TextureResType _bgImageTexType;
    Size _backGroundImageTextureSize;
    Color3B _backGroundImageColor;
    uint8_t _backGroundImageOpacity;

    LayerColor* _colorRender;
    LayerGradient* _gradientRender;
    Color3B _cColor;
    Color3B _gStartColor;
    Color3B _gEndColor;
    Vec2 _alongVector;
    uint8_t _cOpacity;

    bool _clippingEnabled;
    Type _layoutType;
    ClippingType _clippingType;
    DrawNode* _clippingStencil;
    bool _scissorOldState;
    Rect _clippingOldRect;
    Rect _clippingRect;
    // Not retained: an ancestor, which outlives this layout's drawing.
    Layout* _clippingParent;
    bool _clippingRectDirty;

    std::unique_ptr<StencilStateManager> _stencilStateManager;

    GroupCommand _groupCommand;
    CustomCommand _beforeVisitCmdStencil;
    CustomCommand _afterDrawStencilCmd;
    CustomCommand _afterVisitCmdStencil;
    CustomCommand _beforeVisitCmdScissor;
    CustomCommand _afterVisitCmdScissor;

    bool _doLayoutDirty;
    bool _isInterceptTouch;

    bool _loopFocus;
    bool _passFocusToChild;
    bool _isFocusPassing;
    // Set while this layout hands the focus on, so a child that hands it
    // straight back (an empty focusable layout) ends the search.
    bool _isHandingFocusOn = false;
};

} // namespace ui
} // namespace kiln
