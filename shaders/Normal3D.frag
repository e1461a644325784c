#version 330 core
// Normal3D: the stage-0 texture modulated by the vertex program's fixed light.
uniform sampler2D s0;

in vec4 v_color0;
in vec4 v_tex0;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 t = texture(s0, v_tex0.xy);
  o_color = vec4(t.rgb * v_color0.rgb, t.a * v_color0.a);
}
