/*
 * Keeps shader programs in a map by name and builds the ones described in a constant table on
 * demand. A lookup tries the map first and then the constant table, where a match goes through
 * makeBuiltin to loadDefaultGLProgram, which compiles, binds attributes, links and reads the
 * uniforms in that order. _programs holds one reference for each entry, while _madeBuiltins
 * remembers which table rows have had their turn, so a row is not built twice even if its name was
 * replaced or removed. The two reload methods push existing program objects through the same
 * loading step, so pointers held elsewhere stay good. Building and reloading need a current GL
 * context.
 */
#include "renderer/GLProgramCache.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLStateCache.h"
#include "renderer/klShaders.h"

#include <cstdio>
#include <new>

namespace kiln {

namespace {

// Null until the first getInstance call and again after destroyInstance, so a later getInstance
// starts over with an empty table.
GLProgramCache* s_sharedGLProgramCache = nullptr;

// What goes in front of a built-in program's source texts.
enum class SourcePrefix
{
    NONE,
    LIGHTS,
    LIGHTS_AND_NORMAL_MAPPING,
};

// The newlines at both ends keep the directive on a line of its own between the light defines
// before it and the shader source after it.
const char* const NORMAL_MAPPING_DEFINE = "\n#define USE_NORMAL_MAPPING 1 \n";

// One built-in program. The sources are held by the address of their
// constants, which are filled in by another file's initialisers.
struct BuiltinProgram
{
    const char* const* name;
    const char* const* vertexSource;
    const char* const* fragmentSource;
    // Decides what loadDefaultGLProgram puts before both sources. A row with a value other than
    // NONE also has to be listed in LIT_TYPES, or a change of the light counts would not reach it.
    SourcePrefix prefix;
};

// Indexed by the program's type number.
const BuiltinProgram g_builtinPrograms[] = {
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, &klPositionTextureColor_vert, &klPositionTextureColor_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, &klPositionTextureColor_noMVP_vert,
     &klPositionTextureColor_noMVP_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, &klPositionTextureColor_vert,
     &klPositionTextureColorAlphaTest_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, &klPositionTextureColor_noMVP_vert,
     &klPositionTextureColorAlphaTest_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_COLOR, &klPositionColor_vert, &klPositionColor_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE, &klPositionColorTextureAsPointsize_vert,
     &klPositionColor_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, &klPositionTextureColor_noMVP_vert, &klPositionColor_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE, &klPositionTexture_vert, &klPositionTexture_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, &klPositionTexture_uColor_vert,
     &klPositionTexture_uColor_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, &klPositionTextureA8Color_vert,
     &klPositionTextureA8Color_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_U_COLOR, &klPosition_uColor_vert, &klPosition_uColor_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, &klPositionColorLengthTexture_vert,
     &klPositionColorLengthTexture_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, &klLabel_vert, &klLabelDistanceFieldNormal_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, &klLabel_vert, &klLabelDistanceFieldGlow_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_POSITION_GRAYSCALE, &klPositionTextureColor_noMVP_vert,
     &klPositionTexture_GrayScale_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_LABEL_NORMAL, &klLabel_vert, &klLabelNormal_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_NAME_LABEL_OUTLINE, &klLabel_vert, &klLabelOutline_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_POSITION, &kl3D_PositionTex_vert, &kl3D_Color_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_POSITION_TEXTURE, &kl3D_PositionTex_vert, &kl3D_ColorTex_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, &kl3D_SkinPositionTex_vert, &kl3D_ColorTex_frag,
     SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_POSITION_NORMAL, &kl3D_PositionNormalTex_vert, &kl3D_ColorNormal_frag,
     SourcePrefix::LIGHTS},
    {&GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, &kl3D_PositionNormalTex_vert, &kl3D_ColorNormalTex_frag,
     SourcePrefix::LIGHTS},
    {&GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE, &kl3D_SkinPositionNormalTex_vert,
     &kl3D_ColorNormalTex_frag, SourcePrefix::LIGHTS},
    {&GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE, &kl3D_PositionNormalTex_vert, &kl3D_ColorNormalTex_frag,
     SourcePrefix::LIGHTS_AND_NORMAL_MAPPING},
    {&GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE, &kl3D_SkinPositionNormalTex_vert,
     &kl3D_ColorNormalTex_frag, SourcePrefix::LIGHTS_AND_NORMAL_MAPPING},
    {&GLProgram::SHADER_3D_PARTICLE_TEXTURE, &kl3D_Particle_vert, &kl3D_Particle_tex_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_PARTICLE_COLOR, &kl3D_Particle_vert, &kl3D_Particle_color_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_SKYBOX, &kl3D_Skybox_vert, &kl3D_Skybox_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_3D_TERRAIN, &kl3D_Terrain_vert, &kl3D_Terrain_frag, SourcePrefix::NONE},
    {&GLProgram::SHADER_CAMERA_CLEAR, &klCameraClearVert, &klCameraClearFrag, SourcePrefix::NONE},
};

// Upper bound for type numbers: makeBuiltin and loadDefaultGLProgram both turn away anything
// outside 0 to this count less one.
const int BUILTIN_PROGRAM_COUNT = sizeof(g_builtinPrograms) / sizeof(g_builtinPrograms[0]);
// LOAD_ORDER, GRAYSCALE_TYPE, LIT_TYPES and the checks for types 10 and 11 refer to rows by
// position. A row added or moved in the table means going through all of them; this check only
// notices a changed number of rows.
static_assert(sizeof(g_builtinPrograms) / sizeof(g_builtinPrograms[0]) == 30, "thirty built-in programs");

// Made all at once, the colour-only particle program comes before the
// textured one.
const int LOAD_ORDER[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                          15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 25, 27, 28, 29};

// Position of the SHADER_NAME_POSITION_GRAYSCALE row, which reloadDefaultGLPrograms passes over.
const int GRAYSCALE_TYPE = 14;
// Exactly the rows whose prefix is LIGHTS (20 to 22) or LIGHTS_AND_NORMAL_MAPPING (23 and 24), the
// only sources with light counts compiled in.
const int LIT_TYPES[] = {20, 21, 22, 23, 24};

} // namespace

GLProgramCache::GLProgramCache() = default;

GLProgramCache::~GLProgramCache()
{
    // init sets this pointer last, once the listener exists and is registered, so testing it alone
    // covers both pointers.
    if (_configLoadedDispatcher)
    {
        // The listener's lambda captures this, so it must be unregistered before the object goes;
        // a later configuration event would otherwise call into freed memory.
        _configLoadedDispatcher->removeEventListener(_configLoadedListener);
        _configLoadedListener->release();
        _configLoadedDispatcher->release();
    }
    // Gives back the one reference each entry owns. A program that someone else has retained lives
    // on without the cache.
    for (auto& entry : _programs)
        entry.second->release();
    _programs.clear();
}

GLProgramCache* GLProgramCache::getInstance()
{
    if (!s_sharedGLProgramCache)
    {
        // The nothrow form yields null when memory runs out, in which case init is skipped and the
        // caller receives null.
        s_sharedGLProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedGLProgramCache && !s_sharedGLProgramCache->init())
        {
            delete s_sharedGLProgramCache;
            s_sharedGLProgramCache = nullptr;
        }
    }
    return s_sharedGLProgramCache;
}

void GLProgramCache::destroyInstance()
{
    KL_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
}

GLProgramCache* GLProgramCache::sharedShaderCache()
{
    return getInstance();
}

void GLProgramCache::purgeSharedShaderCache()
{
    destroyInstance();
}

// Subscribes the cache to the configuration-loaded event. It builds no programs, and it succeeds
// even without a dispatcher or listener; the lit programs are then rebuilt only when
// reloadDefaultGLProgramsRelativeToLights is called directly.
bool GLProgramCache::init()
{
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (dispatcher)
    {
        _configLoadedListener = EventListenerCustom::create(Configuration::CONFIG_FILE_LOADED,
            [this](EventCustom*) { reloadDefaultGLProgramsRelativeToLights(); });
        if (_configLoadedListener)
        {
            _configLoadedListener->retain();
            dispatcher->addEventListenerWithFixedPriority(_configLoadedListener, -1);
            // Keeps the dispatcher alive until the destructor has removed the listener from it.
            dispatcher->retain();
            _configLoadedDispatcher = dispatcher;
        }
    }
    return true;
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (int type : LOAD_ORDER)
    {
        // The test is on the types made, not on the names in the map, so a built-in that was
        // replaced or taken out through addGLProgram is left that way.
        if (!_madeBuiltins.count(type))
            makeBuiltin(type);
    }
}

GLProgram* GLProgramCache::makeBuiltin(int type)
{
    // The insert both asks and records: its second member is false when the type was there
    // already. The type counts as made from this point on, before anything is allocated or
    // compiled.
    if (type < 0 || type >= BUILTIN_PROGRAM_COUNT || !_madeBuiltins.insert(type).second)
        return nullptr;
    GLProgram* program = new (std::nothrow) GLProgram();
    if (!program)
        return nullptr;
    loadDefaultGLProgram(program, type);
    // An existing key keeps its program.
    auto placed = _programs.emplace(*g_builtinPrograms[type].name, program);
    // emplace does not overwrite, so if a program was added under this name beforehand, the fresh
    // one is dropped and the caller gets the one in the map. Otherwise the map takes over the
    // reference that came with new.
    if (!placed.second)
        program->release();
    return placed.first->second;
}

// Fills a new or reset program object from its table row. It does not touch the map, which lets
// makeBuiltin and both reload methods share it.
void GLProgramCache::loadDefaultGLProgram(GLProgram* program, int type)
{
    if (type < 0 || type >= BUILTIN_PROGRAM_COUNT)
        return;
    const BuiltinProgram& builtin = g_builtinPrograms[type];

    if (builtin.prefix == SourcePrefix::NONE)
    {
        program->initWithByteArrays(*builtin.vertexSource, *builtin.fragmentSource);
    }
    else
    {
        // The light counts are read from the configuration at this moment and become constants in
        // the compiled shader, so a later change has no effect until the program is loaded again.
        std::string prefix = getShaderMacrosForLight();
        if (builtin.prefix == SourcePrefix::LIGHTS_AND_NORMAL_MAPPING)
            prefix += NORMAL_MAPPING_DEFINE;
        // The joined strings are temporaries that live until the end of this whole statement, so
        // the c_str pointers hold for the duration of the call but not beyond it.
        program->initWithByteArrays((prefix + *builtin.vertexSource).c_str(),
                                    (prefix + *builtin.fragmentSource).c_str());
    }
    // The compile result is not looked at: a built-in program whose shader
    // fails (logged by the program) stays in the cache and draws nothing.
    if (type == 10)
        program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
    // Its texture coordinates are spelt a_texcoord, which the fixed names miss;
    // the draw node feeds them at the texture-coordinate location.
    if (type == 11)
        program->bindAttribLocation("a_texcoord", GLProgram::VERTEX_ATTRIB_TEX_COORD);
    // GL fixes attribute locations at link time, so the bindings above have to come first; uniform
    // locations exist only after linking, so updateUniforms has to come last.
    program->link();
    program->updateUniforms();
}

void GLProgramCache::reloadDefaultGLPrograms()
{
    for (int type = 0; type < BUILTIN_PROGRAM_COUNT; ++type)
    {
        if (type == GRAYSCALE_TYPE)
            continue;
        auto found = _programs.find(*g_builtinPrograms[type].name);
        // A program nobody has asked for yet has nothing to restore and stays unbuilt until
        // getGLProgram wants it.
        if (found == _programs.end())
            continue;
        GLProgram* program = found->second;
        program->reset();
        loadDefaultGLProgram(program, type);
    }
}

// Runs from the listener set up in init, or by a direct call. Types not made yet are skipped, as
// they will pick up the current counts when they are first built.
void GLProgramCache::reloadDefaultGLProgramsRelativeToLights()
{
    for (int type : LIT_TYPES)
    {
        auto found = _programs.find(*g_builtinPrograms[type].name);
        if (found == _programs.end())
            continue;
        GLProgram* program = found->second;
        // The context is alive here (unlike after a context loss), so the
        // old GL program is deleted rather than only forgotten.
        if (program->getProgram() != 0)
            GL::deleteProgram(program->getProgram());
        // Has to follow the deletion above, which still needs the GL id that the program object
        // holds until now.
        program->reset();
        loadDefaultGLProgram(program, type);
    }
}

// The first request for a built-in name misses the map, matches a row in the loop and compiles;
// the next one returns from the map at once. A key that is neither stored nor built in costs a
// pass over all thirty names.
GLProgram* GLProgramCache::getGLProgram(const std::string& key)
{
    auto found = _programs.find(key);
    if (found != _programs.end())
        return found->second;
    for (int type = 0; type < BUILTIN_PROGRAM_COUNT; ++type)
    {
        // Compares the text, since key is a std::string; the row's name is read through its
        // address only now, after static initialisation.
        if (key == *g_builtinPrograms[type].name)
            return makeBuiltin(type);
    }
    return nullptr;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key)
{
    auto found = _programs.find(key);
    if (found != _programs.end())
    {
        // Without this return, re-adding the same program would release it before retaining it,
        // which could destroy it when the map held the last reference.
        if (found->second == program)
            return;
        found->second->release();
        _programs.erase(found);
    }
    // A null program stops here with the key already erased, which is how an entry is removed.
    if (program)
    {
        program->retain();
        _programs.emplace(key, program);
    }
}

std::string GLProgramCache::getShaderMacrosForLight() const
{
    Configuration* configuration = Configuration::getInstance();
    char text[256];
    // The fixed text comes to 98 characters and an int prints as at most 11, so the longest result
    // is 98 + 33 = 131 characters, well within the buffer.
    std::snprintf(text, sizeof(text),
                  "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n"
                  "\n#define MAX_POINT_LIGHT_NUM %d \n"
                  "\n#define MAX_SPOT_LIGHT_NUM %d \n",
                  configuration->getMaxSupportDirLightInShader(), configuration->getMaxSupportPointLightInShader(),
                  configuration->getMaxSupportSpotLightInShader());
    return text;
}

} // namespace kiln
