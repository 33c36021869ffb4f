/*
 * Drives the program from launch to shutdown: run starts the delegate, draws frames and sleeps off
 * what is left of each interval, then ends the director while still holding the GL view. The
 * questions about language, version and browser go to HostServices, and the resource root goes
 * into FileUtils' search paths. The constructor registers the object as the shared instance, so
 * getInstance is null before it.
 */
#include "platform/Application.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/Director.h"
#include "base/Log.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "platform/linux/HostServices.h"

namespace kiln {

namespace {

// Whole milliseconds of a clock that never steps back, so that pacing
// survives a change of the system time.
int64_t monotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Application* Application::sm_pSharedApplication = nullptr;

Application::Application()
    : _animationInterval(16)
{
    sm_pSharedApplication = this;
}

Application::~Application()
{
    sm_pSharedApplication = nullptr;
}

Application* Application::getInstance()
{
    return sm_pSharedApplication;
}

Application* Application::sharedApplication()
{
    return getInstance();
}

int64_t Application::sleepMicrosecondsAfterFrame(int64_t intervalMilliseconds, int64_t elapsedMilliseconds)
{
    // With a 16 ms interval, a 5 ms frame leaves (16 - 5) * 1000 = 11000 microseconds, while one
    // of 16 ms or more leaves none.
    if (elapsedMilliseconds < 0 || elapsedMilliseconds >= intervalMilliseconds)
        return 0;
    return (intervalMilliseconds - elapsedMilliseconds) * 1000;
}

int Application::run()
{
    // Comes before launching, which has to install the GL view: context attributes count only when
    // the context is made.
    initGLContextAttrs();
    if (!applicationDidFinishLaunching())
        return 1;

    Director* director = Director::getInstance();
    GLView* glview = director->getOpenGLView();
    if (!glview)
    {
        log("Application: launching installed no GL view; nothing to run");
        return 1;
    }
    // The view must outlive a director shutdown inside a frame.
    glview->retain();

    while (!glview->windowShouldClose())
    {
        // The measured span covers both drawing and event polling, so the sleep makes up only for
        // what the two left over.
        const int64_t last = monotonicMilliseconds();
        director->mainLoop();
        glview->pollEvents();
        const int64_t now = monotonicMilliseconds();
        const int64_t sleepTime = sleepMicrosecondsAfterFrame(_animationInterval, now - last);
        if (sleepTime > 0)
            usleep(static_cast<useconds_t>(sleepTime));
    }

    if (glview->isOpenGLReady())
    {
        // A window closed with the button down: what the pointer held ends
        // before the scene goes.
        glview->cancelHeldTouches();
        // One more mainLoop follows end, giving the director a pass to finish in while the view is
        // still retained.
        director->end();
        director->mainLoop();
    }
    glview->release();
    return 0;
}

void Application::setAnimationInterval(float interval)
{
    // An interval under one millisecond becomes 0, and the loop then runs without sleeping.
    _animationInterval = static_cast<int64_t>(interval * 1000.0f);
}

LanguageType Application::languageTypeForCode(const std::string& code)
{
    struct Entry
    {
        const char* code;
        LanguageType language;
    };
    static const Entry entries[] = {
        {"zh", LanguageType::CHINESE},   {"en", LanguageType::ENGLISH},    {"fr", LanguageType::FRENCH},
        {"it", LanguageType::ITALIAN},   {"de", LanguageType::GERMAN},     {"es", LanguageType::SPANISH},
        {"nl", LanguageType::DUTCH},     {"ru", LanguageType::RUSSIAN},    {"ko", LanguageType::KOREAN},
        {"ja", LanguageType::JAPANESE},  {"hu", LanguageType::HUNGARIAN},  {"pt", LanguageType::PORTUGUESE},
        {"ar", LanguageType::ARABIC},    {"nb", LanguageType::NORWEGIAN},  {"pl", LanguageType::POLISH},
        {"tr", LanguageType::TURKISH},   {"uk", LanguageType::UKRAINIAN},  {"ro", LanguageType::ROMANIAN},
        {"bg", LanguageType::BULGARIAN},
    };
    for (const Entry& entry : entries)
    {
        // The match is exact, so "FR" or "fr_FR" falls through to ENGLISH.
        if (code == entry.code)
            return entry.language;
    }
    return LanguageType::ENGLISH;
}

LanguageType Application::getCurrentLanguage()
{
    return languageTypeForCode(HostServices::getPreferredLanguageCode());
}

const char* Application::getCurrentLanguageCode()
{
    static char code[3] = {0};
    const std::string language = HostServices::getPreferredLanguageCode();
    const size_t length = std::min<size_t>(2, language.size());
    // string::copy writes no terminator, and the buffer still holds the last answer. Without the
    // clearing, a one-letter "e" after "fr" would read "er".
    std::fill(code, code + sizeof(code), '\0');
    language.copy(code, length);
    return code;
}

ApplicationProtocol::Platform Application::getTargetPlatform()
{
    return Platform::OS_DESKTOP;
}

std::string Application::getVersion()
{
    return HostServices::getVersion();
}

bool Application::openURL(const std::string& url)
{
    return HostServices::openURL(url);
}

void Application::setResourceRootPath(const std::string& rootResDir)
{
    _resourceRootPath = rootResDir;
    if (!_resourceRootPath.empty() && _resourceRootPath.back() != '/')
        _resourceRootPath += '/';

    FileUtils* fileUtils = FileUtils::getInstance();
    std::vector<std::string> searchPaths = fileUtils->getSearchPaths();
    // Earlier roots stay in the list behind the new one. setSearchPaths puts a relative root below
    // the default resource root, so an empty one puts the default root itself first.
    searchPaths.insert(searchPaths.begin(), _resourceRootPath);
    fileUtils->setSearchPaths(searchPaths);
}

void Application::setStartupScriptFilename(const std::string& startupScriptFile)
{
    _startupScriptFilename = startupScriptFile;
    std::replace(_startupScriptFilename.begin(), _startupScriptFilename.end(), '\\', '/');
}

} // namespace kiln
