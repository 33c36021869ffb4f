// Untextured geometry coloured per vertex or by a uniform.
#pragma once

const char* klPositionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;

varying vec4 v_fragmentColor;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* klPositionColor_frag = R"(
varying vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Points whose size in pixels travels in the first texture coordinate.
const char* klPositionColorTextureAsPointsize_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;

varying vec4 v_fragmentColor;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    gl_PointSize = a_texCoord.x;
    v_fragmentColor = a_color;
}
)";

const char* klPosition_uColor_vert = R"(
attribute vec4 a_position;

uniform vec4 u_color;
uniform float u_pointSize;

varying vec4 v_fragmentColor;

void main()
{
    gl_Position = KL_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

const char* klPosition_uColor_frag = R"(
varying vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Discs and round line ends: the texture coordinates run from -1 to 1 across
// the shape, and everything outside the unit circle is transparent.
const char* klPositionColorLengthTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;

varying vec4 v_color;
varying vec2 v_texcoord;

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = KL_MVPMatrix * a_position;
}
)";

const char* klPositionColorLengthTexture_frag = R"(
varying vec4 v_color;
varying vec2 v_texcoord;

void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";
