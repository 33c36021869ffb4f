// Text: glyph pages where alpha is the glyph's coverage (normal), its signed
// distance (distance field) or the glyph with red as the outline's coverage.
#pragma once

// Shared by the label fragment sources below, which all read these two varyings; texture
// coordinates are not flipped, unlike those of meshes.
const char* klLabel_vert = R"(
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

// Coverage scales only the alpha, so edge pixels keep the full text colour.
const char* klLabelNormal_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform vec4 u_textColor;

void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(KL_Texture0, v_texCoord).a);
}
)";

const char* klLabelDistanceFieldNormal_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(KL_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// The glow begins at a distance of 0.25, whose square root is 0.5, and so reaches outside the
// glyph's edge; there alpha is 0 and u_effectColor alone shows.
const char* klLabelDistanceFieldGlow_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(KL_Texture0, v_texCoord).a;
    float alpha = smoothstep(0.46, 0.54, dist);
    float glow = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, glow) * color.a);
}
)";

// Discarded pixels write no depth either. With a glyph alpha of 0.25 and red of 1, the colour is a
// quarter text and three quarters outline, at full coverage.
const char* klLabelOutline_frag = R"(
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;

uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    vec4 texel = texture2D(KL_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (fontAlpha + outlineAlpha == 0.0)
        discard;
    vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
}
)";
