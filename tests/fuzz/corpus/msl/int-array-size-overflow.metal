#include <metal_stdlib>
using namespace metal;

struct main0_out
{
    float4 c [[color(0)]];
};

fragment main0_out main0()
{
    main0_out out = {};
    int s[5550080*808];
    s[0] = 1;
    out.c = float4(float(s[0]));
    return out;
}
