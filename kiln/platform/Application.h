#pragma once

#include <cstdint>
#include <string>

#include "platform/ApplicationProtocol.h"

namespace kiln {

// The application shell: the process entry constructs its delegate (a
// subclass) and calls run, which is the whole life of the program.
class Application : public ApplicationProtocol
{
public:
    Application();
    ~Application() override;

    // Lets the delegate start the engine, then draws frames at the animation
    // interval until the window is asked to close, then shuts the director
    // down. 1 when launching failed or left no GL view, else 0.
    int run();

    static Application* getInstance();
    // Same as getInstance.
    static Application* sharedApplication();

    // Stored in whole milliseconds, truncated: 1/60 s gives 16.
    void setAnimationInterval(float interval) override;
    int64_t getAnimationIntervalMilliseconds() const { return _animationInterval; }

    LanguageType getCurrentLanguage() override;
    // Points at a buffer that every call overwrites.
    const char* getCurrentLanguageCode() override;
    Platform getTargetPlatform() override;
    // Empty when the build carries no version.
    std::string getVersion() override;
    bool openURL(const std::string& url) override;

    // Ends the path in "/" and searches it before every other search path.
    void setResourceRootPath(const std::string& rootResDir);
    const std::string& getResourceRootPath() const { return _resourceRootPath; }
    // Stores the name with "\\" turned into "/".
    void setStartupScriptFilename(const std::string& startupScriptFile);
    const std::string& getStartupScriptFilename() const { return _startupScriptFilename; }

    // The language a two-letter code names; ENGLISH for any code not listed.
    static LanguageType languageTypeForCode(const std::string& code);

protected:
    // Microseconds to sleep after a frame that took `elapsedMilliseconds` of
    // an `intervalMilliseconds` interval; 0 when the frame used it all up.
    static int64_t sleepMicrosecondsAfterFrame(int64_t intervalMilliseconds, int64_t elapsedMilliseconds);

    // Whole milliseconds.
    int64_t _animationInterval;
    std::string _resourceRootPath;
    std::string _startupScriptFilename;

    static Application* sm_pSharedApplication;
};

} // namespace kiln
