#include <metal_stdlib>
using namespace metal;

struct U
{
    int4 i;
};

struct main0_out
{
    float4 c [[color(0)]];
};

fragment main0_out main0(constant U& u [[buffer(0)]])
{
    main0_out out = {};
    int big = u.i.x * 2147483647;
    int sum = (u.i.y | 1) + 2147483647;
    int folded = 2147483647 + 1;
    out.c = float4(float(big), float(sum - 2147483647), float(folded), float(5550080 * 808));
    return out;
}
