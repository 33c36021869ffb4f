#include "StartReport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace {

const char* const kReportVariable = "TOLVARUN_REPORT_START";

std::string readProcFile(const char* path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

double StartReport::millisecondsSinceLaunch()
{
    // Field 22 of the process's stat line, counted after the command name,
    // which ends at the last ')' and may itself hold spaces.
    const std::string stat = readProcFile("/proc/self/stat");
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return -1.0;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index)
    {
        if (!(fields >> field))
            return -1.0;
    }
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec sinceBoot;
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return -1.0;
    const double startedMs = std::strtod(field.c_str(), nullptr) / ticksPerSecond * 1000.0;
    return sinceBoot.tv_sec * 1000.0 + sinceBoot.tv_nsec / 1e6 - startedMs;
}

double StartReport::residentMegabytes()
{
    const std::string status = readProcFile("/proc/self/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0.0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

bool StartReport::asked()
{
    const char* asked = std::getenv(kReportVariable);
    return asked && *asked;
}

void StartReport::reportAtSwap(const char* what, int beforeUpdates)
{
    kiln::Director* director = kiln::Director::getInstance();
    // A frame is on the screen once its swap is done, which is when the next
    // frame begins.
    auto frames = std::make_shared<int>(0);
    auto listener = std::make_shared<kiln::EventListenerCustom*>(nullptr);
    kiln::EventDispatcher* dispatcher = director->getEventDispatcher();
    *listener = dispatcher->addCustomEventListener(
        kiln::Director::EVENT_BEFORE_UPDATE, [what, beforeUpdates, frames, listener, dispatcher](kiln::EventCustom*) {
            if (++*frames != beforeUpdates)
                return;
            std::printf("%s %.0f ms after launch, %.0f MB resident\n", what, millisecondsSinceLaunch(),
                        residentMegabytes());
            std::fflush(stdout);
            dispatcher->removeEventListener(*listener);
        });
}

void StartReport::armIfAsked()
{
    // The second "before update" follows the first swap.
    if (asked())
        reportAtSwap("first frame", 2);
}

void StartReport::listShown()
{
    static bool reported = false;
    reportOnce(&reported, "list shown");
}

void StartReport::listAtFarEnd()
{
    static bool reported = false;
    reportOnce(&reported, "list at far end");
}

void StartReport::reportOnce(bool* reported, const char* what)
{
    if (*reported || !asked())
        return;
    *reported = true;
    // Called while a frame is made: the next "before update" follows its swap.
    reportAtSwap(what, 1);
}
