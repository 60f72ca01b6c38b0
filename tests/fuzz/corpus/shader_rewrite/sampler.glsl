layout(set = 1, binding = 3) uniform sampler2D mainTexture;
