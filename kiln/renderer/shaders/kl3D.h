// Meshes: unlit, skinned, lit (with optional normal mapping), particles,
// the sky box and terrain. Texture coordinates of meshes are flipped in y.
// The lit sources expect MAX_DIRECTIONAL_LIGHT_NUM, MAX_POINT_LIGHT_NUM and
// MAX_SPOT_LIGHT_NUM (and optionally USE_NORMAL_MAPPING) defined in front.
#pragma once

const char* kl3D_PositionTex_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

// Reads no varying, so it links with either unlit vertex source; GLSL allows a vertex shader to
// write a varying, here TextureCoordOut, that the fragment shader never declares. The alpha of
// u_color goes out unchanged, and whether it makes the mesh translucent depends on the blend state
// at the draw.
const char* kl3D_Color_frag = R"(
uniform vec4 u_color;

void main()
{
    gl_FragColor = u_color;
}
)";

// The texel is multiplied by u_color channel by channel, alpha included: a texel alpha of 0.8 with
// a u_color alpha of 0.5 gives 0.4, and a u_color of all ones leaves the texture as it is.
// TextureCoordOut must keep the name and type it has in the vertex sources, since GLSL matches
// varyings by name and a program whose fragment shader reads an unwritten one does not link.
const char* kl3D_ColorTex_frag = R"(
uniform vec4 u_color;

varying vec2 TextureCoordOut;

void main()
{
    gl_FragColor = texture2D(KL_Texture0, TextureCoordOut) * u_color;
}
)";

// 60 joints, each three rows of a 3x4 matrix.
const char* kl3D_SkinPositionTex_vert = R"(
attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;

const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

varying vec2 TextureCoordOut;

vec4 getPosition()
{
    float blendWeight = a_blendWeight.x;
    int matrixIndex = int(a_blendIndex.x) * 3;
    vec4 matrixPalette1 = u_matrixPalette[matrixIndex] * blendWeight;
    vec4 matrixPalette2 = u_matrixPalette[matrixIndex + 1] * blendWeight;
    vec4 matrixPalette3 = u_matrixPalette[matrixIndex + 2] * blendWeight;

    blendWeight = a_blendWeight.y;
    if (blendWeight > 0.0)
    {
        matrixIndex = int(a_blendIndex.y) * 3;
        matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
        matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
        matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

        blendWeight = a_blendWeight.z;
        if (blendWeight > 0.0)
        {
            matrixIndex = int(a_blendIndex.z) * 3;
            matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
            matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
            matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

            blendWeight = a_blendWeight.w;
            if (blendWeight > 0.0)
            {
                matrixIndex = int(a_blendIndex.w) * 3;
                matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
                matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
                matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;
            }
        }
    }

    vec4 position = vec4(a_position, 1.0);
    return vec4(dot(position, matrixPalette1), dot(position, matrixPalette2), dot(position, matrixPalette3), 1.0);
}

void main()
{
    gl_Position = KL_MVPMatrix * getPosition();
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
}
)";

// Works in eye space: ePosition is subtracted from the light positions as they come, so the light
// uniforms must already be in eye space. With normal mapping, each light vector is dotted with the
// tangent, binormal and normal; for axes x, y and z, a vector (0, 0, 5) stays (0, 0, 5). Vectors
// to point and spot lights are left unnormalised because the fragment source needs their length
// for the falloff. The #if guards keep out arrays of size zero, which GLSL forbids. Both stages
// must be compiled with the same macros, or their varyings no longer match.
const char* kl3D_PositionNormalTex_vert = R"(
#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif

attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
#ifdef USE_NORMAL_MAPPING
attribute vec3 a_tangent;
attribute vec3 a_binormal;
#endif

varying vec2 TextureCoordOut;

#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif
#ifndef USE_NORMAL_MAPPING
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif
#endif

void main()
{
    vec4 ePosition = KL_MVMatrix * a_position;
#ifdef USE_NORMAL_MAPPING
    // Light vectors go into the tangent frame, where the normal map lives.
    vec3 eTangent = normalize(KL_NormalMatrix * a_tangent);
    vec3 eBinormal = normalize(KL_NormalMatrix * a_binormal);
    vec3 eNormal = normalize(KL_NormalMatrix * a_normal);
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)
    {
        vec3 d = u_DirLightSourceDirection[i];
        v_dirLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
    {
        vec3 d = u_PointLightSourcePosition[i].xyz - ePosition.xyz;
        v_vertexToPointLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
    {
        vec3 d = u_SpotLightSourcePosition[i] - ePosition.xyz;
        v_vertexToSpotLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
        d = u_SpotLightSourceDirection[i];
        v_spotLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#else
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i].xyz - ePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
    v_normal = KL_NormalMatrix * a_normal;
#endif
#endif

    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KL_PMatrix * ePosition;
}
)";

// blendJoints() must run first, as skinPoint() and skinDirection() read the rows it leaves in the
// globals. Joint 7 uses palette entries 21 to 23, and the last joint, 59, uses 177 to 179.
// Blending stops at the first weight of zero, so weights must be packed from x on: (0.75, 0.25, 0,
// 0) mixes two joints, while (0.5, 0, 0.5, 0) would drop the third. Nothing rescales the weights,
// so they must add up to 1. Directions take w = 0, which leaves out the translation held in each
// row's fourth component.
const char* kl3D_SkinPositionNormalTex_vert = R"(
#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif

attribute vec3 a_position;
attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
#ifdef USE_NORMAL_MAPPING
attribute vec3 a_tangent;
attribute vec3 a_binormal;
#endif

const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

varying vec2 TextureCoordOut;

#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif
#ifndef USE_NORMAL_MAPPING
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif
#endif

// The three blended rows of the vertex's joint matrices.
vec4 matrixPalette1;
vec4 matrixPalette2;
vec4 matrixPalette3;

void blendJoints()
{
    float blendWeight = a_blendWeight.x;
    int matrixIndex = int(a_blendIndex.x) * 3;
    matrixPalette1 = u_matrixPalette[matrixIndex] * blendWeight;
    matrixPalette2 = u_matrixPalette[matrixIndex + 1] * blendWeight;
    matrixPalette3 = u_matrixPalette[matrixIndex + 2] * blendWeight;

    blendWeight = a_blendWeight.y;
    if (blendWeight > 0.0)
    {
        matrixIndex = int(a_blendIndex.y) * 3;
        matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
        matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
        matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

        blendWeight = a_blendWeight.z;
        if (blendWeight > 0.0)
        {
            matrixIndex = int(a_blendIndex.z) * 3;
            matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
            matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
            matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

            blendWeight = a_blendWeight.w;
            if (blendWeight > 0.0)
            {
                matrixIndex = int(a_blendIndex.w) * 3;
                matrixPalette1 += u_matrixPalette[matrixIndex] * blendWeight;
                matrixPalette2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
                matrixPalette3 += u_matrixPalette[matrixIndex + 2] * blendWeight;
            }
        }
    }
}

vec4 skinPoint(vec3 p)
{
    vec4 position = vec4(p, 1.0);
    return vec4(dot(position, matrixPalette1), dot(position, matrixPalette2), dot(position, matrixPalette3), 1.0);
}

vec3 skinDirection(vec3 d)
{
    vec4 direction = vec4(d, 0.0);
    return vec3(dot(direction, matrixPalette1), dot(direction, matrixPalette2), dot(direction, matrixPalette3));
}

void main()
{
    blendJoints();
    vec4 ePosition = KL_MVMatrix * skinPoint(a_position);
#ifdef USE_NORMAL_MAPPING
    vec3 eTangent = normalize(KL_NormalMatrix * skinDirection(a_tangent));
    vec3 eBinormal = normalize(KL_NormalMatrix * skinDirection(a_binormal));
    vec3 eNormal = normalize(KL_NormalMatrix * skinDirection(a_normal));
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)
    {
        vec3 d = u_DirLightSourceDirection[i];
        v_dirLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
    {
        vec3 d = u_PointLightSourcePosition[i].xyz - ePosition.xyz;
        v_vertexToPointLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
    {
        vec3 d = u_SpotLightSourcePosition[i] - ePosition.xyz;
        v_vertexToSpotLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
        d = u_SpotLightSourceDirection[i];
        v_spotLightDirection[i] = vec3(dot(d, eTangent), dot(d, eBinormal), dot(d, eNormal));
    }
#endif
#else
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i].xyz - ePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
    v_normal = KL_NormalMatrix * skinDirection(a_normal);
#endif
#endif

    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KL_PMatrix * ePosition;
}
)";

// The two lit fragment sources share their declarations and the lighting
// sum; they differ only in whether a texel joins the product.
const char* kl3D_ColorNormal_frag = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
#ifndef USE_NORMAL_MAPPING
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
#ifndef USE_NORMAL_MAPPING
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;
uniform vec4 u_color;
#ifdef USE_NORMAL_MAPPING
uniform sampler2D u_normalTex;
#endif

varying vec2 TextureCoordOut;

#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif
#ifndef USE_NORMAL_MAPPING
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif
#endif

#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#define KL_HAS_LIGHTS 1

vec3 computeLighting(vec3 normalVector, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    float diffuse = max(dot(normalVector, lightDirection), 0.0);
    return lightColor * diffuse * attenuation;
}

vec4 litColor()
{
#ifdef USE_NORMAL_MAPPING
    vec3 normal = normalize(2.0 * texture2D(u_normalTex, TextureCoordOut).xyz - 1.0);
#else
    vec3 normal = normalize(v_normal);
#endif
    vec4 combinedColor = vec4(u_AmbientLightSourceColor, 1.0);

#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)
    {
#ifdef USE_NORMAL_MAPPING
        vec3 lightDirection = normalize(v_dirLightDirection[i]);
#else
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i]);
#endif
        combinedColor.xyz += computeLighting(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif

#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
    {
        vec3 scaled = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        combinedColor.xyz += computeLighting(normal, normalize(v_vertexToPointLightDirection[i]),
                                             u_PointLightSourceColor[i], attenuation);
    }
#endif

#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
    {
        vec3 scaled = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        vec3 vertexToSpotLight = normalize(v_vertexToSpotLightDirection[i]);
#ifdef USE_NORMAL_MAPPING
        vec3 spotDirection = normalize(v_spotLightDirection[i]);
#else
        vec3 spotDirection = normalize(u_SpotLightSourceDirection[i]);
#endif
        float spotCosine = dot(spotDirection, -vertexToSpotLight);
        attenuation = clamp(attenuation * smoothstep(u_SpotLightSourceOuterAngleCos[i],
                                                     u_SpotLightSourceInnerAngleCos[i], spotCosine),
                            0.0, 1.0);
        combinedColor.xyz += computeLighting(normal, vertexToSpotLight, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combinedColor;
}
#endif

void main()
{
#ifdef KL_HAS_LIGHTS
    gl_FragColor = u_color * litColor();
#else
    gl_FragColor = u_color;
#endif
}
)";

// The light code repeats kl3D_ColorNormal_frag, so a change to the lighting belongs in both. Point
// and spot lights fade with the squared distance over range: with an inverse range of 0.1,
// distance 5 gives 1 - 0.25 = 0.75, and 10 or more gives 0. A spot's outer cosine must be below
// its inner one, as smoothstep is undefined otherwise; with 0.8 and 0.9, a cosine of 0.85 gives
// 0.5. Directional vectors point the way the light travels, hence the minus sign. The sum's alpha
// stays 1, so lights never change opacity.
const char* kl3D_ColorNormalTex_frag = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
#ifndef USE_NORMAL_MAPPING
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
#ifndef USE_NORMAL_MAPPING
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;
uniform vec4 u_color;
#ifdef USE_NORMAL_MAPPING
uniform sampler2D u_normalTex;
#endif

varying vec2 TextureCoordOut;

#ifdef USE_NORMAL_MAPPING
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#ifdef USE_NORMAL_MAPPING
varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#endif
#ifndef USE_NORMAL_MAPPING
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif
#endif

#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#define KL_HAS_LIGHTS 1

vec3 computeLighting(vec3 normalVector, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    float diffuse = max(dot(normalVector, lightDirection), 0.0);
    return lightColor * diffuse * attenuation;
}

vec4 litColor()
{
#ifdef USE_NORMAL_MAPPING
    vec3 normal = normalize(2.0 * texture2D(u_normalTex, TextureCoordOut).xyz - 1.0);
#else
    vec3 normal = normalize(v_normal);
#endif
    vec4 combinedColor = vec4(u_AmbientLightSourceColor, 1.0);

#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)
    {
#ifdef USE_NORMAL_MAPPING
        vec3 lightDirection = normalize(v_dirLightDirection[i]);
#else
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i]);
#endif
        combinedColor.xyz += computeLighting(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif

#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
    {
        vec3 scaled = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        combinedColor.xyz += computeLighting(normal, normalize(v_vertexToPointLightDirection[i]),
                                             u_PointLightSourceColor[i], attenuation);
    }
#endif

#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
    {
        vec3 scaled = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(scaled, scaled), 0.0, 1.0);
        vec3 vertexToSpotLight = normalize(v_vertexToSpotLightDirection[i]);
#ifdef USE_NORMAL_MAPPING
        vec3 spotDirection = normalize(v_spotLightDirection[i]);
#else
        vec3 spotDirection = normalize(u_SpotLightSourceDirection[i]);
#endif
        float spotCosine = dot(spotDirection, -vertexToSpotLight);
        attenuation = clamp(attenuation * smoothstep(u_SpotLightSourceOuterAngleCos[i],
                                                     u_SpotLightSourceInnerAngleCos[i], spotCosine),
                            0.0, 1.0);
        combinedColor.xyz += computeLighting(normal, vertexToSpotLight, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combinedColor;
}
#endif

void main()
{
#ifdef KL_HAS_LIGHTS
    gl_FragColor = texture2D(KL_Texture0, TextureCoordOut) * u_color * litColor();
#else
    gl_FragColor = texture2D(KL_Texture0, TextureCoordOut) * u_color;
#endif
}
)";

// Particles arrive already in view space.
const char* kl3D_Particle_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;
varying vec4 ColorOut;

void main()
{
    ColorOut = a_color;
    TextureCoordOut = vec2(a_texCoord.x, 1.0 - a_texCoord.y);
    gl_Position = KL_PMatrix * a_position;
}
)";

// Three factors meet here: the texel, the particle's own colour interpolated from its vertices,
// and u_color, which is one value for the whole draw. They multiply in alpha as well, so with a
// texel alpha of 1, a particle alpha of 0.5 and a u_color alpha of 0.5 the result is 0.25. That
// lets a single particle fade through its vertices while u_color fades the whole batch.
const char* kl3D_Particle_tex_frag = R"(
varying vec2 TextureCoordOut;
varying vec4 ColorOut;

uniform vec4 u_color;

void main()
{
    gl_FragColor = texture2D(KL_Texture0, TextureCoordOut) * ColorOut * u_color;
}
)";

// Pairs with the same vertex source as the textured variant but samples nothing, so no texture has
// to be bound for it. TextureCoordOut is still written by kl3D_Particle_vert and simply goes
// unread. The result equals that of the textured variant with a texel of all ones.
const char* kl3D_Particle_color_frag = R"(
varying vec4 ColorOut;

uniform vec4 u_color;

void main()
{
    gl_FragColor = ColorOut * u_color;
}
)";

// The box is drawn on the far plane; the camera's rotation turns its
// corners into cube-map look-up directions.
const char* kl3D_Skybox_vert = R"(
attribute vec3 a_position;

uniform mat4 u_cameraRot;

varying vec3 v_reflect;

void main()
{
    vec4 direction = u_cameraRot * vec4(a_position, 1.0);
    v_reflect = direction.xyz;
    gl_Position = vec4(a_position.xy, 1.0, 1.0);
}
)";

// A cube map is looked up by direction alone, so v_reflect needs no normalising: (2, 0, 0) and (1,
// 0, 0) hit the same texel. The vertex source sets z and w both to 1.0, which puts each fragment
// at the largest depth. With a depth buffer cleared to 1.0, the depth test must therefore accept
// equal values, as GL_LEQUAL does, or the box would not appear; drawn after opaque geometry, it
// then fills just the pixels that geometry left open.
const char* kl3D_Skybox_frag = R"(
uniform samplerCube u_Env;
uniform vec4 u_color;

varying vec3 v_reflect;

void main()
{
    gl_FragColor = textureCube(u_Env, v_reflect) * u_color;
}
)";

// The normal is passed on without a matrix, and the fragment source compares it directly with
// u_lightDir, so that direction must be given in the terrain's own space. It points the way the
// light travels: (0, -1, 0) on a normal of (0, 1, 0) gives a factor of 1. Texture coordinates are
// not flipped here, unlike those of meshes. The alpha map and light map use them as they are,
// while each detail layer multiplies them by its u_detailSize entry, so a size of 32 repeats that
// layer 32 times across a span of 1.
const char* kl3D_Terrain_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;

varying vec2 v_texCoord;
varying vec3 v_normal;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
    v_normal = a_normal;
}
)";

// Up to four detail layers mixed by the alpha map's channels, lit by one
// direction and an optional light map.
const char* kl3D_Terrain_frag = R"(
uniform int u_has_alpha;
uniform int u_has_light_map;
uniform sampler2D u_alphaMap;
uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform sampler2D u_texture2;
uniform sampler2D u_texture3;
uniform sampler2D u_lightMap;
uniform float u_detailSize[4];
uniform vec3 u_lightDir;

varying vec2 v_texCoord;
varying vec3 v_normal;

void main()
{
    vec4 lightColor;
    if (u_has_light_map <= 0)
        lightColor = vec4(1.0, 1.0, 1.0, 1.0);
    else
        lightColor = texture2D(u_lightMap, v_texCoord);
    float lightFactor = dot(-u_lightDir, v_normal);

    if (u_has_alpha <= 0)
    {
        gl_FragColor = texture2D(u_texture0, v_texCoord) * lightColor * lightFactor;
    }
    else
    {
        vec4 blendFactor = texture2D(u_alphaMap, v_texCoord);
        vec4 color = texture2D(u_texture0, v_texCoord * u_detailSize[0]) * blendFactor.r
                   + texture2D(u_texture1, v_texCoord * u_detailSize[1]) * blendFactor.g
                   + texture2D(u_texture2, v_texCoord * u_detailSize[2]) * blendFactor.b
                   + texture2D(u_texture3, v_texCoord * u_detailSize[3]) * (1.0 - blendFactor.a);
        gl_FragColor = vec4(color.rgb * lightColor.rgb * lightFactor, 1.0);
    }
}
)";
