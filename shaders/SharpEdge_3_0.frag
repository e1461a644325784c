#version 330 core
// Magnified textures with crisp texel edges: inside a texel the sample is flat, and only a
// band one screen pixel wide at each texel border is filtered, so enlarged pixel art neither
// blurs nor shimmers. This version measures that band with screen-space derivatives.
uniform sampler2D s0;

in vec4 v_color0;
in vec4 v_color1;
in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

void main() {
  vec2 size = vec2(textureSize(s0, 0));
  vec2 texel = v_tex0.xy * size;
  vec2 base = floor(texel - 0.5) + 0.5;
  vec2 f = texel - 0.5 - floor(texel - 0.5);
  vec2 width = max(fwidth(texel), vec2(1e-4));
  vec2 t = clamp((f - 0.5) / width + 0.5, 0.0, 1.0);
  vec4 s = texture(s0, (base + t) / size);
  o_color = clamp(s * v_color0 + vec4(v_color1.rgb, 0.0), 0.0, 1.0);
}
