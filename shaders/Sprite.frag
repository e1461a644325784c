#version 330 core
// Sprites: texture times the vertex colour, plus the second colour (whose alpha is 0) added
// to the colour channels so a sprite can be flashed towards white.
uniform sampler2D s0;

in vec4 v_color0;
in vec4 v_color1;
in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  o_color = clamp(t * v_color0 + vec4(v_color1.rgb, 0.0), 0.0, 1.0);
}
