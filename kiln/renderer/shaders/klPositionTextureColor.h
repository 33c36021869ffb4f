// Textured, vertex-coloured quads; the _noMVP pair is for vertices that the
// renderer has already moved into view space.
#pragma once

// GLSL source strings for drawing textures with a colour carried by each vertex. The vertex
// shaders hand colour and texture coordinate on as varyings, and the fragment shaders sample
// KL_Texture0 and blend, discard or desaturate. The fragment-only strings need a vertex shader
// that writes v_texCoord and v_fragmentColor with these same types, or linking fails.
const char* klPositionTextureColor_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* klPositionTextureColor_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(KL_Texture0, v_texCoord);
}
)";

// Applies the projection alone; KL_MVPMatrix here would apply the model-view transform a second
// time.
const char* klPositionTextureColor_noMVP_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_Position = KL_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* klPositionTextureColor_noMVP_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(KL_Texture0, v_texCoord);
}
)";

// The threshold itself is discarded: at 0.5, a texel of alpha 0.5 goes and 0.6 stays. The
// texture's own alpha is tested, before the vertex colour scales it, so fading by vertex alpha
// does not change the cut-out shape.
const char* klPositionTextureColorAlphaTest_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform float KL_alpha_value;

void main()
{
    vec4 texColor = texture2D(KL_Texture0, v_texCoord);
    if (texColor.a <= KL_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* klPositionTextureA8Color_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Alpha-only textures: the texture gives coverage, the vertex the colour.
const char* klPositionTextureA8Color_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(KL_Texture0, v_texCoord).a);
}
)";

// The weights add up to 1, so white stays white, while pure green becomes a grey of 0.7152.
const char* klPositionTexture_GrayScale_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    vec4 c = texture2D(KL_Texture0, v_texCoord);
    float grey = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
    gl_FragColor = vec4(grey, grey, grey, c.a);
}
)";
