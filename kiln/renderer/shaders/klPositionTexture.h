// Textured geometry without vertex colours.
#pragma once

// GLSL source pairs that draw a texture, plain or scaled by u_color; KL_MVPMatrix and KL_Texture0
// are used undeclared, so their declarations must be put in front before compiling.
const char* klPositionTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 v_texCoord;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const char* klPositionTexture_frag = R"(
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = texture2D(KL_Texture0, v_texCoord);
}
)";

const char* klPositionTexture_uColor_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 v_texCoord;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Alpha is scaled too: (1, 1, 1, 0.5) halves only the opacity.
const char* klPositionTexture_uColor_frag = R"(
uniform vec4 u_color;

varying vec2 v_texCoord;

void main()
{
    gl_FragColor = texture2D(KL_Texture0, v_texCoord) * u_color;
}
)";
