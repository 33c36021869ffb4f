#pragma once

#include <string>

namespace kiln {

// The languages getCurrentLanguage tells apart; every other one is ENGLISH.
enum class LanguageType
{
    ENGLISH = 0,
    CHINESE = 1,
    FRENCH = 2,
    ITALIAN = 3,
    GERMAN = 4,
    SPANISH = 5,
    DUTCH = 6,
    RUSSIAN = 7,
    KOREAN = 8,
    JAPANESE = 9,
    HUNGARIAN = 10,
    PORTUGUESE = 11,
    ARABIC = 12,
    NORWEGIAN = 13,
    POLISH = 14,
    TURKISH = 15,
    UKRAINIAN = 16,
    ROMANIAN = 17,
    BULGARIAN = 18,
};

// What the application delegate implements and the platform shell answers.
// Destroying it takes the script-engine manager and the autorelease pool
// manager with it, so both live exactly as long as the application object.
class ApplicationProtocol
{
public:
    // The platform code getTargetPlatform answers with: the desktop code,
    // which callers compare against.
    enum class Platform
    {
        OS_DESKTOP = 2,
    };

    virtual ~ApplicationProtocol();

    // False when the application could not start; run then returns 1.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // Seconds between frames.
    virtual void setAnimationInterval(float interval) = 0;
    // Where the delegate sets GLView::setGLContextAttrs; nothing by default.
    virtual void initGLContextAttrs() {}
    virtual LanguageType getCurrentLanguage() = 0;
    // The two-letter code of the user's language.
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
    virtual std::string getVersion() = 0;
    // True when the address was handed to the user's browser.
    virtual bool openURL(const std::string& url) = 0;
};

} // namespace kiln
