#pragma once

#include "base/Ref.h"

#include <string>
#include <unordered_map>

namespace kiln {

class GLProgram;

// The process-wide table of shared shader programs by name. On creation it
// compiles and links the thirty built-in programs; the five lit programs
// depend on the configured numbers of lights and are rebuilt in place when
// those change.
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

    void loadDefaultGLPrograms();
    // Rebuilds every built-in program but the grey-scale one in place, after
    // the GL context was lost; the program objects stay the same.
    void reloadDefaultGLPrograms();
    // Rebuilds the five lit programs with the configuration's light counts.
    void reloadDefaultGLProgramsRelativeToLights();

    // Null for an unknown key.
    GLProgram* getGLProgram(const std::string& key);
    // Retains program and releases whatever the key held before.
    void addGLProgram(GLProgram* program, const std::string& key);

    // The #define lines of the configured maximum numbers of lights.
    std::string getShaderMacrosForLight() const;

protected:
    // type is the built-in program's number, 0 to 29; higher numbers leave
    // the program untouched.
    void loadDefaultGLProgram(GLProgram* program, int type);

    std::unordered_map<std::string, GLProgram*> _programs;
};

} // namespace kiln
