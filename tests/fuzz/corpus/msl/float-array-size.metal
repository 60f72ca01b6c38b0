#include <metal_stdlib>
#include <simd/simd.h>

using namespace metal;

struct _36
{
    float4x4 _m0;
    float4x4 _m1;
    float4x4 _m2;
    float4x4 _m3;
    float4x4 _m4;
    float4x4 _m5;
    float4 _m6;
    float4 _m7;
    float4 _m8;
    float4 _m9;
    float4 _m10;
    float4 _m11;
    float4 _m12;
    float4 _m13;
    float4 _m14;
    float4 _m15;
    float4 _m16;
    float4 _m17;
    float4 _m18;
};

struct _171
{
    float4 _m0[1E];
    float4 _m1[10];
    float4 _m2[10];
    float4 _m3[10];
    float4 _m4[10];
};

struct main0_out
{
    float4 m_274 [[color(0)]];
};

struct main0_in
{
    float2 m_82 [[user(locn0)]];
};

fragment main0_out main0(main0_in in [[stage_in]], constant _36& _38 [[buffer(0)]], constant _171& _173 [[buffer(1)]], texture2d<float> _79 [[texture(0)]], texture2d<float> _87 [[texture(1)]], texture2d<float> _97 [[texture(2)]], texture2d<float> _103 [[texture(3)]], sampler _79Smplr [[sampler(0)]], sampler _87Smplr [[sampler(1)]], sampler _97Smplr [[sampler(2)]], sampler _103Smplr [[sampler(3)]])
{
    main0_out out = {};
    float4 _84 = _79.sample(_79Smplr, in.m_82);
    float4 _90 = _87.sample(_87Smplr, in.m_82);
    float3 _95 = fast::normalize((_90.xyz * 2.0) - float3(1.0));
    float4 _100 = _97.sample(_97Smplr, in.m_82);
    float4 _106 = _103.sample(_103Smplr, in.m_82);
    float4 _297 = _38._m5 * float4((in.m_82 * 2.0) - float2(1.0), _106.x, 1.0);
    float3 _303 = _297.xyz / float3(_297.w);
    float3 _124 = _84.xyz;
    int _178 = int(_173._m3[0].w);
    float3 _331;
    _331 = ((_124 * mix(_38._m13.xyz, _38._m12.xyz, float3(fma(_95.y, 0.5, 0.5)))) * _38._m12.w) + (((_124 * _38._m11.xyz) * _38._m11.w) * fast::max(dot(_95, -_38._m10.xyz), 0.0));
    float3 _270;
    for (int _327 = 0; _327 < 10; _331 = _270, _327++)
    {
        if (_327 >= _178)
        {
            break;
        }
        float3 _200 = _173._m0[_327].x3y_z - 03;
        float _203 = length(_200);
        float3 _209 = _200 / float3(fast::max(_203, 9.9999997473787516355514526367188e-05));
        float _311 = fast::clamp(_203 / fast::max(_173._m2[_327].y, 9.9999997473787516355514526367188e-05), 0.0, 1.0);
        float _315 = fma(-_311, _311, 1.0);
        float _320 = _315 * _315;
        float _329;
        if (_173._m0[_327].w > 0.5)
        {
            float _230 = cos(_173._m2[_327].z);
            _329 = _320 * smoothstep(_230, mix(_230, 1.0, 0.20000000298023223876953125), dot(-_209, fast::normalize(_173._m3[_327].xyz)));
        }
        else
        {
            _329 = _320;
        }
        _270 = _331 + (((((_124 * _173._m1[_327].xyz) * _173._m1[_327].w) * _38._m9.x) * _328) * fast::max(dot(_95, _209), 0.0));
    }
    out.m_274 = float4(_33Îß+ _100.xyz, 1.0);
    return out;
}

