/*
 * Lets the rest of the renderer name shader sources without pulling in their text. klShaders.cpp
 * includes the headers under renderer/shaders inside the kiln namespace, and those hold the
 * definitions, so including them in a second source file the same way would define the pointers
 * twice at link time. The pointers start out as string literals, which is constant initialisation,
 * so static constructors elsewhere can already read them.
 */
#pragma once

// The GLSL texts of the built-in programs, without the built-in uniform
// header that every program puts in front of them.
namespace kiln {

extern const char* kl3D_PositionTex_vert;
extern const char* kl3D_Color_frag;
extern const char* kl3D_ColorTex_frag;
extern const char* kl3D_SkinPositionTex_vert;
extern const char* kl3D_PositionNormalTex_vert;
extern const char* kl3D_SkinPositionNormalTex_vert;
extern const char* kl3D_ColorNormal_frag;
extern const char* kl3D_ColorNormalTex_frag;
extern const char* kl3D_Particle_vert;
extern const char* kl3D_Particle_tex_frag;
extern const char* kl3D_Particle_color_frag;
extern const char* kl3D_Skybox_vert;
extern const char* kl3D_Skybox_frag;
extern const char* kl3D_Terrain_vert;
extern const char* kl3D_Terrain_frag;
extern const char* klCameraClearVert;
extern const char* klCameraClearFrag;
extern const char* klLabel_vert;
extern const char* klLabelNormal_frag;
extern const char* klLabelDistanceFieldNormal_frag;
extern const char* klLabelDistanceFieldGlow_frag;
extern const char* klLabelOutline_frag;
extern const char* klPositionColor_vert;
extern const char* klPositionColor_frag;
// Has no fragment text of its own name; it writes v_fragmentColor, the varying that
// klPositionColor_frag reads.
extern const char* klPositionColorTextureAsPointsize_vert;
extern const char* klPosition_uColor_vert;
extern const char* klPosition_uColor_frag;
extern const char* klPositionColorLengthTexture_vert;
extern const char* klPositionColorLengthTexture_frag;
extern const char* klPositionTexture_vert;
extern const char* klPositionTexture_frag;
extern const char* klPositionTexture_uColor_vert;
extern const char* klPositionTexture_uColor_frag;
extern const char* klPositionTextureColor_vert;
extern const char* klPositionTextureColor_frag;
extern const char* klPositionTextureColor_noMVP_vert;
extern const char* klPositionTextureColor_noMVP_frag;
extern const char* klPositionTextureColorAlphaTest_frag;
extern const char* klPositionTextureA8Color_vert;
extern const char* klPositionTextureA8Color_frag;
extern const char* klPositionTexture_GrayScale_frag;

} // namespace kiln
