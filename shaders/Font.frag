#version 330 core
// Text from an alpha-only glyph atlas: the glyph gives coverage, the vertex colour gives the
// colour; the second colour is added as for sprites.
uniform sampler2D s0;

in vec4 v_color0;
in vec4 v_color1;
in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

void main() {
  float coverage = texture(s0, v_tex0.xy).a;
  o_color = clamp(vec4(v_color0.rgb + v_color1.rgb, v_color0.a * coverage), 0.0, 1.0);
}
