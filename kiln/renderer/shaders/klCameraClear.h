// A full-screen quad in clip coordinates at a chosen depth, for clearing a
// camera's area to a colour and depth.
#pragma once

const char* klCameraClearVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_color;

uniform float depth;

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_Position = vec4(a_position.xy, depth, 1.0);
    v_fragmentColor = vec4(a_color, 1.0);
    v_texCoord = a_texCoord;
}
)";

const char* klCameraClearFrag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";
