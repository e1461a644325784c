#version 330 core
// Building: facades from the atlas, lit by the sun and the sky of the hour; at dusk the warm
// windows of the atlas light up one by one, and everything fades into the haze with distance.
//   c0      sky colour near the horizon (the ambient light from the side)
//   c1.xyz  the sun's position (direction x 1000)
//   c2.rgb  light colour
//   c3.xyz  the eye
//   c4.x    the light colour's red: about 1 by day, low at night. The morning scene leaves c4
//           as the sea drew with and passes a white light in c2; the larger of c4.x and c2.r is
//           the light's red in both scenes.
layout(std140) uniform PSConstants { vec4 c[224]; } ps;  // apart from the vertex stage's c
uniform sampler2D s0;

in vec4 v_tex0;
in vec4 v_color0;
in vec3 v_world;
in vec3 v_normal;

layout(location = 0) out vec4 o_color;

float Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

// How much a texel looks like a lit window: warm and bright (the atlas paints them so).
float WarmWindow(vec3 t) {
  return smoothstep(0.90, 0.97, t.r) * smoothstep(0.15, 0.30, t.r - t.b);
}

void main() {
  vec2 uv = v_tex0.xy;
  // The atlas has no smaller levels to fall back on: take four samples spread over the
  // pixel's footprint, and far away blend toward the facade's average so windows do not
  // sparkle as the city moves.
  vec2 dx = dFdx(uv), dy = dFdy(uv);
  vec3 t = 0.25 * (texture(s0, uv + 0.25 * (dx + dy)).rgb + texture(s0, uv + 0.25 * (dx - dy)).rgb +
                   texture(s0, uv - 0.25 * (dx + dy)).rgb + texture(s0, uv - 0.25 * (dx - dy)).rgb);
  vec2 texels = vec2(textureSize(s0, 0));
  float footprint = max(length(dx * texels), length(dy * texels));
  float far = smoothstep(2.0, 8.0, footprint);

  vec3 n = normalize(v_normal);
  vec3 sun = normalize(ps.c[1].xyz);
  vec3 eye = ps.c[3].xyz;
  vec3 view = normalize(eye - v_world);
  vec3 light = ps.c[2].rgb;
  // 0 by day, 1 at night: the red of the light falls last; its green already at sunset,
  // when the first windows come on.
  float red = max(ps.c[4].x, light.r);
  float night = max(clamp((0.85 - red) / 0.6, 0.0, 1.0), 0.6 * clamp((0.9 - light.g) / 0.7, 0.0, 1.0));

  // Which window is this: windows of one building share a seed, and each lit window's own
  // warmth (the atlas varies it per window) decides when it comes on.
  float warm = WarmWindow(t);
  float building = Hash(floor(v_world.xz / 15.0 + 0.5));
  float own = clamp((t.b - 0.45) / 0.32, 0.0, 1.0);
  float onAt = 0.15 + 0.75 * fract(own * 3.7 + building);
  float on = warm * smoothstep(onAt - 0.08, onAt + 0.08, night);

  // Glass: the atlas's dark blue panes and, while their lamps are off, the windows it paints
  // lit. By day every pane is dark glass that mirrors the sky, more so at grazing angles; the
  // reflected ray that points down sees the street and the facades opposite, darker.
  float darkGlass = smoothstep(0.42, 0.34, t.r) * smoothstep(0.08, 0.14, t.b - t.r);
  // Far off, where a window is smaller than a pixel, a wall is its plain material (the cell's
  // spare band) with a share of glass, so the distant city neither sparkles nor turns yellow.
  float wall = 1.0 - smoothstep(0.3, 0.7, abs(n.y));
  float glass = mix(max(warm, darkGlass * (1.0 - warm)), 0.4 * wall, far);
  vec3 sky = ps.c[0].rgb;
  vec3 r = reflect(-view, n);
  float fresnel = 0.12 + 0.88 * pow(1.0 - abs(dot(n, view)), 4.0);
  vec3 mirrored = sky * mix(0.3, 1.05, smoothstep(-0.35, 0.25, r.y));
  vec3 plain = texture(s0, vec2(floor(uv.x * 2.0) * 0.5 + 0.42, floor(uv.y * 8.0) / 8.0 + 0.015)).rgb;
  vec3 albedo = mix(t, mix(t, plain, wall), far);

  // Sun with a soft wrap, only while it is up; sky light from the side and above; a dark
  // bounce from the street, and at night the city's own glow from below.
  float sunUp = smoothstep(-0.04, 0.12, sun.y);
  float ndl = dot(n, sun);
  float diffuse = clamp((ndl + 0.25) / 1.25, 0.0, 1.0) * sunUp;
  vec3 ambient = sky * (0.75 + 0.25 * n.y) + vec3(0.02, 0.025, 0.04);
  vec3 cityGlow = vec3(0.13, 0.1, 0.08) * night * (1.0 - 0.6 * max(n.y, 0.0)) *
                  (0.35 + 0.65 * exp(-max(v_world.y, 0.0) / 25.0));
  vec3 lit = albedo * (light * diffuse * 0.9 + ambient * mix(0.95, 0.75, night) + cityGlow);
  // A pane shows some of the room behind it, dim, and mirrors the rest: the sky, or the
  // street and the facades opposite when the reflected ray points down, and the sun's
  // highlight. A window the atlas paints lit shows the same tinted glass as the others while
  // its lamp is off.
  vec3 paneBase = mix(mix(t, vec3(0.2, 0.29, 0.4), warm), vec3(0.2, 0.29, 0.4), far);
  vec3 paneLit = paneBase * (ambient * 0.8 * mix(1.0, 0.5, night) + light * diffuse * 0.3 + cityGlow) *
                 (1.0 - fresnel) + mirrored * fresnel * mix(1.0, 0.3, night);
  vec3 hv = normalize(sun + view);
  paneLit += light * sunUp * pow(max(dot(n, hv), 0.0), 80.0) * 0.9;
  lit = mix(lit, paneLit, glass);

  // Windows that are on glow whatever the light, the far ones as a soft average. Not all the
  // same: most rooms warm, some offices a cooler white, a few deep orange, each
  // window its own brightness.
  float kind = fract(own * 5.3 + building * 3.1);
  vec3 lamp = kind < 0.22 ? vec3(0.86, 0.93, 1.0) : (kind > 0.8 ? vec3(1.0, 0.62, 0.32) : vec3(1.0, 0.82, 0.52));
  vec3 windowGlow = mix(t, lamp, 0.55) * (0.8 + 0.4 * fract(own * 11.7 + building * 7.9));
  // Far off, where a window is smaller than a pixel, the atlas cannot show single windows:
  // the wall is divided into storeys and bays in world space instead, each bay lit or not by
  // its own draw, so the distant city still glitters with lights rather than turning to mud.
  vec2 tangent = vec2(-n.z, n.x);
  vec2 bayCoord = vec2(dot(v_world.xz, tangent) / 2.4, v_world.y / 3.2);
  vec2 bay = floor(bayCoord);
  float bayLit = step(Hash(bay + building * 31.7), 0.24);
  float bayOnAt = 0.15 + 0.75 * Hash(bay.yx + 7.3);
  // The pane inside its bay, smoothed over the pixel; a bay smaller than a pixel shows its
  // average, the pane's share of it.
  vec2 inBay = fract(bayCoord);
  vec2 fw = max(fwidth(bayCoord), vec2(1e-4));
  vec2 edge = clamp((min(inBay - vec2(0.2, 0.25), vec2(0.8, 0.8) - inBay)) / fw + 0.5, 0.0, 1.0);
  float pane = mix(edge.x * edge.y, 0.33, smoothstep(0.3, 0.9, max(fw.x, fw.y)));
  float farOn = bayLit * pane * smoothstep(bayOnAt - 0.08, bayOnAt + 0.08, night) * wall;
  vec3 glow = mix(windowGlow * on, vec3(1.0, 0.76, 0.44) * 0.9 * farOn, far);
  lit += glow;

  // The haze takes the colour of the air near the horizon, dimmed with the light, so that the
  // far city fades into the sky by day and into the dark at night.
  float level = clamp(dot(light, vec3(0.3, 0.59, 0.11)) * 1.1, 0.0, 1.0);
  vec3 haze = mix(v_color0.rgb * level, sky, 0.5);
  vec3 col = mix(lit, haze, v_color0.a * mix(1.0, 0.85, on * (1.0 - far)));
  // A tiny ordered dither keeps the dark gradients of the night from banding.
  col += (Hash(gl_FragCoord.xy) - 0.5) / 255.0;
  o_color = vec4(col, 1.0);
}
