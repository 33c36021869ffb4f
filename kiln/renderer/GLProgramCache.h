#pragma once

#include "base/Ref.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kiln {

class EventDispatcher;
class EventListenerCustom;

class GLProgram;

// The process-wide table of shared shader programs by name, the thirty
// built-in programs among them. A built-in program is compiled and linked
// when it is first asked for, so a start pays only for the programs it
// draws with; the five lit programs depend on the configured numbers of
// lights and are rebuilt in place when those change.
class GLProgramCache : public Ref
{
public:
    GLProgramCache();
    ~GLProgramCache() override;

    static GLProgramCache* getInstance();
    static void destroyInstance();
    // Older names of getInstance and destroyInstance.
    static GLProgramCache* sharedShaderCache();
    static void purgeSharedShaderCache();

    bool init();

    // Makes every built-in program not made yet.
    void loadDefaultGLPrograms();
    // Rebuilds every built-in program made so far but the grey-scale one in
    // place, after the GL context was lost; the program objects stay the
    // same.
    void reloadDefaultGLPrograms();
    // Rebuilds the lit programs made so far with the configuration's light
    // counts.
    void reloadDefaultGLProgramsRelativeToLights();

    // Null for an unknown key. A built-in program's name makes the program
    // the first time it is asked for; one taken out with addGLProgram(null)
    // stays out.
    GLProgram* getGLProgram(const std::string& key);
    // Retains program and releases whatever the key held before.
    void addGLProgram(GLProgram* program, const std::string& key);

    // The #define lines of the configured maximum numbers of lights.
    std::string getShaderMacrosForLight() const;

protected:
    // type is the built-in program's number, 0 to 29; higher numbers leave
    // the program untouched.
    void loadDefaultGLProgram(GLProgram* program, int type);

    // Makes the built-in program of the type once; null when it was made
    // before (and so was replaced or taken out since).
    GLProgram* makeBuiltin(int type);

    std::unordered_map<std::string, GLProgram*> _programs;
    // The built-in types made so far.
    std::unordered_set<int> _madeBuiltins;
    // The listener that rebuilds lit programs after a configuration file is
    // loaded, and the dispatcher (retained) it is registered with.
    EventListenerCustom* _configLoadedListener = nullptr;
    EventDispatcher* _configLoadedDispatcher = nullptr;
};

} // namespace kiln
