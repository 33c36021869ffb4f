/*
 * Turns what the preferences store reports about reading and writing into message boxes. install()
 * asks once for the name an unreadable file was kept under, then leaves an observer with the store
 * that receives the outcome of later writes.
 */
#include "StorageAlerts.h"

#include <string>

#include "platform/MessageBox.h"
#include "platform/UserDefault.h"

namespace {

void alertUnreadableFile(const std::string& keptAs)
{
    const std::string detail = "The file that holds them is damaged. It has been kept as " + keptAs +
                               ", and TOLVARUN has started without your saved circuits.";
    kiln::MessageBox("Your saved circuits could not be read", detail.c_str());
}

void alertFailedSave(const kiln::UserDefault::WriteOutcome& outcome)
{
    const std::string detail = "Saving to " + outcome.path + " failed: " + outcome.reason +
                               ". Your circuits as last saved are kept, and TOLVARUN tries again with each change.";
    kiln::MessageBox("Your changes could not be saved", detail.c_str());
}

} // namespace

void StorageAlerts::install()
{
    kiln::UserDefault* store = kiln::UserDefault::getInstance();
    const std::string keptAs = store->getUnreadableFileKeptAs();
    if (!keptAs.empty())
        alertUnreadableFile(keptAs);

    // One alert for a run of failures: every change tries again, and an
    // alert for each would bury the board.
    store->setWriteObserver([failing = false](const kiln::UserDefault::WriteOutcome& outcome) mutable {
        // The flag belongs to the lambda and lasts from call to call: the outcomes failed, failed,
        // written, failed give two alerts, at the first and the fourth.
        if (outcome.written)
        {
            failing = false;
            return;
        }
        if (!failing)
            alertFailedSave(outcome);
        failing = true;
    });
}
