#version 330 core
// Magnified textures with crisp texel edges, for devices without screen-space derivatives:
// the filtered band at each texel border is a fixed eighth of a texel wide.
uniform sampler2D s0;

in vec4 v_color0;
in vec4 v_color1;
in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

const float kBand = 0.125;

void main() {
  vec2 size = vec2(textureSize(s0, 0));
  vec2 texel = v_tex0.xy * size;
  vec2 base = floor(texel - 0.5) + 0.5;
  vec2 f = texel - 0.5 - floor(texel - 0.5);
  vec2 t = clamp((f - 0.5) / kBand + 0.5, 0.0, 1.0);
  vec4 s = texture(s0, (base + t) / size);
  o_color = clamp(s * v_color0 + vec4(v_color1.rgb, 0.0), 0.0, 1.0);
}
