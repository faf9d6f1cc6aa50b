/*
 * Draws triangles given in pixel coordinates into an off-screen colour and depth frame, and copies
 * pixels between that frame and the caller's memory. glRasterTriangle gathers vertices while the
 * draw state stays the same, and drawPending sends the batch to GL under the state saved in the
 * key. Clearing, reading, writing and forgetting textures draw the batch first, so results keep
 * the order of the calls. glRasterOpen must succeed before drawing has an effect, and GL work
 * needs the thread that owns the context. Row 0 of the frame is the caller's first row, so nothing
 * is flipped.
 */
#include "host/gl_raster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/gl_context.h"
#include "host/glide.h"

namespace host {
namespace {

// One uploaded texture, owned by the cache. tmu, address, format, lod and aspect identify it,
// version tells whether its contents are still current, and bytes serves only the range test in
// glRasterForgetTextures.
struct CachedTexture {
    uint32_t tmu, address, bytes, format;
    int32_t lod, aspect;
    GLuint name;
    uint64_t version;
};

}  // namespace

struct GlRaster {
    bool open = false;
    int32_t width = 0, height = 0;
    GLuint frame = 0, colour = 0, depth = 0;
    GLuint program = 0, vertexArray = 0, vertexBuffer = 0;
    GLint uScreen = -1, uTexScale = -1, uTextured = -1, uColourCombine = -1, uAlphaCombine = -1,
          uInvert = -1, uConstant = -1, uAlphaTest = -1, uAlphaReference = -1, uTexFunction = -1,
          uSampler = -1;
    // True while key describes the current batch and its texture is the one bound. Clearing it
    // forces the next triangle to save its state and bind its texture again.
    bool haveKey = false;
    GlDrawState key{};
    std::vector<GlVertex> pending;
    std::vector<CachedTexture> textures;
    std::vector<uint8_t> readBuffer;
    std::vector<uint32_t> convertBuffer;
    GlRasterCounts counts;
};

namespace {

// Pixel positions become clip coordinates: on a screen 640 wide, x 320 gives 320 / 640 * 2 - 1 =
// 0. Depth 0 to 1 becomes -1 to 1. w stays 1, so GL interpolates linearly across the screen, and
// the fragment shader does the perspective itself by dividing s and t by q.
constexpr const char* kVertexShader = R"(#version 330 core
uniform vec2 screen;
in vec3 position;
in vec3 stq;
in vec4 colour;
out vec3 vStq;
out vec4 vColour;
void main() {
    gl_Position = vec4(position.x / screen.x * 2.0 - 1.0, position.y / screen.y * 2.0 - 1.0,
                       position.z * 2.0 - 1.0, 1.0);
    vStq = stq;
    vColour = colour;
}
)";

// The colour and alpha combine units: f(factor, local, other) by the
// function code, the factor chosen by its code, local and other chosen
// among the iterated colour, the constant colour and the texel.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D sampler;
uniform vec2 texScale;
uniform int textured;
uniform ivec4 colourCombine;
uniform ivec4 alphaCombine;
uniform ivec4 invert;
uniform vec4 constant;
uniform int alphaTest;
uniform float alphaReference;
uniform ivec4 texFunction;
in vec3 vStq;
in vec4 vColour;
out vec4 fragment;

vec4 pick(int code, vec4 texel, bool other) {
    if (code == 0) return vColour;
    if (other) return code == 1 ? texel : constant;
    return constant;
}

vec4 factorOf(int code, vec4 local, vec4 other, vec4 texel) {
    if (code == 0) return vec4(0.0);
    if (code == 1) return local;
    if (code == 2) return vec4(other.a);
    if (code == 3) return vec4(local.a);
    if (code == 4) return vec4(texel.a);
    if (code == 8) return vec4(1.0);
    if (code == 9) return vec4(1.0) - local;
    if (code == 10) return vec4(1.0 - other.a);
    if (code == 11) return vec4(1.0 - local.a);
    if (code == 12) return vec4(1.0 - texel.a);
    return vec4(0.0);
}

vec4 combine(ivec4 c, vec4 texel) {
    vec4 local = pick(c.z, texel, false);
    vec4 other = pick(c.w, texel, true);
    vec4 f = factorOf(c.y, local, other, texel);
    int fn = c.x;
    if (fn == 0) return vec4(0.0);
    if (fn == 1) return local;
    if (fn == 2) return vec4(local.a);
    if (fn == 3) return f * other;
    if (fn == 4) return f * other + local;
    if (fn == 5) return f * other + vec4(local.a);
    if (fn == 6) return f * (other - local);
    if (fn == 7) return f * (other - local) + local;
    if (fn == 8) return f * (other - local) + vec4(local.a);
    if (fn == 9) return -f * local + local;
    if (fn == 16) return -f * local + vec4(local.a);
    return vec4(0.0);
}

bool passes(int test, float a, float reference) {
    if (test == 0) return false;
    if (test == 1) return a < reference;
    if (test == 2) return a == reference;
    if (test == 3) return a <= reference;
    if (test == 4) return a > reference;
    if (test == 5) return a != reference;
    if (test == 6) return a >= reference;
    return true;
}

void main() {
    vec4 texel = vec4(1.0);
    if (textured != 0) {
        float q = vStq.z != 0.0 ? vStq.z : 1.0;
        texel = texture(sampler, vStq.xy / q * texScale);
        if (texFunction.x == 0) texel.rgb = vec3(0.0);
        if (texFunction.y == 0) texel.a = 0.0;
    }
    vec4 rgb = clamp(combine(colourCombine, texel), 0.0, 1.0);
    vec4 alpha = clamp(combine(alphaCombine, texel), 0.0, 1.0);
    if (invert.x != 0) rgb = vec4(1.0) - rgb;
    if (invert.y != 0) alpha = vec4(1.0) - alpha;
    // The unit reads the alpha side of its inputs.
    float a = alpha.a;
    if (!passes(alphaTest, floor(a * 255.0 + 0.5), alphaReference)) discard;
    fragment = vec4(rgb.rgb, a);
}
)";

GLuint compile(const GlFunctions& gl, GLenum kind, const char* source) {
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "velmora: a board shader does not compile: %s\n", log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// On a failed link the program stays in r.program, and glRasterOpen frees it through release.
bool makeProgram(const GlFunctions& gl, GlRaster& r) {
    const GLuint vs = compile(gl, GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs == 0 || fs == 0) return false;
    r.program = gl.CreateProgram();
    gl.AttachShader(r.program, vs);
    gl.AttachShader(r.program, fs);
    // Locations take effect at link time, so they are bound before LinkProgram. The numbers 0, 1
    // and 2 must match the vertex attributes set up in glRasterOpen.
    gl.BindAttribLocation(r.program, 0, "position");
    gl.BindAttribLocation(r.program, 1, "stq");
    gl.BindAttribLocation(r.program, 2, "colour");
    gl.BindFragDataLocation(r.program, 0, "fragment");
    gl.LinkProgram(r.program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(r.program, GL_LINK_STATUS, &ok);
    if (ok == 0) return false;
    r.uScreen = gl.GetUniformLocation(r.program, "screen");
    r.uTexScale = gl.GetUniformLocation(r.program, "texScale");
    r.uTextured = gl.GetUniformLocation(r.program, "textured");
    r.uColourCombine = gl.GetUniformLocation(r.program, "colourCombine");
    r.uAlphaCombine = gl.GetUniformLocation(r.program, "alphaCombine");
    r.uInvert = gl.GetUniformLocation(r.program, "invert");
    r.uConstant = gl.GetUniformLocation(r.program, "constant");
    r.uAlphaTest = gl.GetUniformLocation(r.program, "alphaTest");
    r.uAlphaReference = gl.GetUniformLocation(r.program, "alphaReference");
    r.uTexFunction = gl.GetUniformLocation(r.program, "texFunction");
    r.uSampler = gl.GetUniformLocation(r.program, "sampler");
    return true;
}

// Needs the context current. It also serves half-built rasters, as glRasterOpen calls it when a
// step fails: objects whose name is still 0 are skipped. The final assignment drops undrawn
// vertices and the counts too.
void release(const GlFunctions& gl, GlRaster& r) {
    for (const CachedTexture& t : r.textures) gl.DeleteTextures(1, &t.name);
    r.textures.clear();
    if (r.frame != 0) gl.DeleteFramebuffers(1, &r.frame);
    if (r.colour != 0) gl.DeleteTextures(1, &r.colour);
    if (r.depth != 0) gl.DeleteRenderbuffers(1, &r.depth);
    if (r.vertexBuffer != 0) gl.DeleteBuffers(1, &r.vertexBuffer);
    if (r.vertexArray != 0) gl.DeleteVertexArrays(1, &r.vertexArray);
    if (r.program != 0) gl.DeleteProgram(r.program);
    r = GlRaster{};
}

float unit(uint32_t byte) { return static_cast<float>(byte & 0xff) / 255.0f; }

// Codes 2 and 6 use the colour of the opposite side: code 2 is the destination colour as a source
// factor, but the source colour as a destination factor. An unknown code becomes one for the
// source and zero for the destination, which leaves the source unblended.
GLenum blendFactor(uint32_t code, bool source) {
    switch (code) {
        case 0x0: return GL_ZERO;
        case 0x1: return GL_SRC_ALPHA;
        case 0x2: return source ? GL_DST_COLOR : GL_SRC_COLOR;
        case 0x3: return GL_DST_ALPHA;
        case 0x4: return GL_ONE;
        case 0x5: return GL_ONE_MINUS_SRC_ALPHA;
        case 0x6: return source ? GL_ONE_MINUS_DST_COLOR : GL_ONE_MINUS_SRC_COLOR;
        case 0x7: return GL_ONE_MINUS_DST_ALPHA;
        case 0xf: return source ? GL_SRC_ALPHA_SATURATE : GL_ONE;
        default: return source ? GL_ONE : GL_ZERO;
    }
}

// The low three bits index the table, so a larger code cannot read past it: 3 gives GL_LEQUAL and
// 9 wraps to 1, GL_LESS. The shader's passes numbers its tests the same way.
GLenum depthCompare(uint32_t code) {
    constexpr GLenum kCompare[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return kCompare[code & 7];
}

// The texture's sides from its level and aspect.
void sidesOf(int32_t lod, int32_t aspect, int32_t& width, int32_t& height) {
    // lod is the power of two of the longer side, and the sign of aspect says which side shrinks.
    // With lod 8, aspect 3 gives 256 by 32 and aspect -3 gives 32 by 256. The floor of 1 matters
    // for small textures: lod 1 with aspect 3 would shift 2 down to 0.
    const int32_t side = 1 << lod;
    width = aspect >= 0 ? side : std::max(1, side >> -aspect);
    height = aspect >= 0 ? std::max(1, side >> aspect) : side;
}

uint32_t expand(uint32_t value, uint32_t bits) {
    const uint32_t v = value << (8 - bits);
    return v | (v >> bits);
}

// An 8-bit or paletted format as RGBA bytes.
void convertTexels(const GlRasterTexture& t, int32_t count, std::vector<uint32_t>& out) {
    out.resize(static_cast<size_t>(count));
    const uint8_t* in = t.texels;
    // Red goes in the lowest byte, so on a little-endian host the bytes lie in memory as R, G, B,
    // A, the order textureOf uploads.
    auto rgba = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
    // The palette entry's top byte is ignored, as alpha comes from the caller. With no palette the
    // colour is black.
    auto fromPalette = [&](uint32_t index, uint32_t alpha) {
        const uint32_t p = t.palette != nullptr ? t.palette[index & 0xff] : 0;
        return rgba((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, alpha);
    };
    for (int32_t i = 0; i < count; ++i) {
        uint32_t v = in[i];
        uint32_t w = 0;
        // Texels take two bytes from this format on, and those cases use w instead of v. memcpy
        // reads the pair whatever its alignment.
        if (t.format >= GR_TEXFMT_16BIT) std::memcpy(&w, in + 2 * i, 2);
        switch (t.format) {
            case 0x0:  // RGB 332
                out[i] = rgba(expand(v >> 5, 3), expand((v >> 2) & 7, 3), (v & 3) * 0x55, 255);
                break;
            case 0x2:  // alpha 8
                out[i] = rgba(v, v, v, v);
                break;
            case 0x3:  // intensity 8
                out[i] = rgba(v, v, v, 255);
                break;
            case 0x4:  // alpha and intensity 44
                // Multiplying a nibble by 17 repeats it in both halves of the byte, so 8 becomes
                // 136 and 15 becomes 255. The low nibble is the intensity, the high one the alpha.
                out[i] = rgba((v & 15) * 17, (v & 15) * 17, (v & 15) * 17, (v >> 4) * 17);
                break;
            case GR_TEXFMT_P_8:
                out[i] = fromPalette(v, 255);
                break;
            case 0xd:  // alpha and intensity 88
                out[i] = rgba(w & 0xff, w & 0xff, w & 0xff, w >> 8);
                break;
            case GR_TEXFMT_AP_88:
                out[i] = fromPalette(w & 0xff, w >> 8);
                break;
            default:
                out[i] = 0;
                break;
        }
    }
}

// Finds or uploads the texture and returns its name. A cache hit binds nothing and an upload
// leaves the new texture bound, so glRasterTriangle binds the result in either case. A pending
// batch must be drawn before the call, since a stale entry is deleted here.
GLuint textureOf(const GlFunctions& gl, GlRaster& r, const GlRasterTexture& t) {
    for (auto c = r.textures.begin(); c != r.textures.end(); ++c) {
        if (c->tmu == t.tmu && c->address == t.address && c->format == t.format && c->lod == t.lod &&
            c->aspect == t.aspect) {
            if (c->version == t.version) return c->name;
            gl.DeleteTextures(1, &c->name);
            // erase invalidates the iterator, so the loop must end here. No second match can
            // exist, as a stale entry goes before its successor is added.
            r.textures.erase(c);
            break;
        }
    }
    int32_t width = t.width, height = t.height;
    if (width <= 0 || height <= 0) sidesOf(t.lod, t.aspect, width, height);
    GLuint name = 0;
    gl.GenTextures(1, &name);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(t.rowPixels));
    // Rows start exactly one row length apart. With GL's default alignment of 4, a 16-bit texture
    // one texel wide would skip 2 bytes after each row.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    switch (t.format) {
        case kGlTexRgb555:
            // The source layout is that of the 1555 format below, but the RGB8 store drops the top
            // bit, so the texture samples as opaque.
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                          t.texels);
            break;
        case GR_TEXFMT_RGB_565:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, t.texels);
            break;
        case GR_TEXFMT_ARGB_1555:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                          t.texels);
            break;
        case GR_TEXFMT_ARGB_4444:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV,
                          t.texels);
            break;
        case GR_TEXFMT_ARGB_8888:
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                          t.texels);
            break;
        default:
            convertTexels(t, width * height, r.convertBuffer);
            gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          r.convertBuffer.data());
            break;
    }
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Level 0 is the only one uploaded; with this limit the texture is complete without mipmaps,
    // whatever the minifying filter.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    r.textures.push_back({t.tmu, t.address, static_cast<uint32_t>(t.bytes), t.format, t.lod, t.aspect, name, t.version});
    ++r.counts.textureUploads;
    return name;
}

void bindFrame(const GlFunctions& gl, const GlRaster& r) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, r.frame);
    gl.Viewport(0, 0, r.width, r.height);
}

// clip holds left, top, right and bottom, the last two exclusive. Limiting the unsigned values
// before the cast keeps huge ones from turning negative. A reversed clip gets size 0, as GL
// rejects negative sizes. On a frame 640 wide, 700 to 800 becomes 640 to 640 and draws nothing.
void applyClip(const GlFunctions& gl, const GlRaster& r, const uint32_t (&clip)[4]) {
    const auto left = static_cast<int32_t>(std::min<uint32_t>(clip[0], static_cast<uint32_t>(r.width)));
    const auto top = static_cast<int32_t>(std::min<uint32_t>(clip[1], static_cast<uint32_t>(r.height)));
    const auto right = static_cast<int32_t>(std::min<uint32_t>(clip[2], static_cast<uint32_t>(r.width)));
    const auto bottom = static_cast<int32_t>(std::min<uint32_t>(clip[3], static_cast<uint32_t>(r.height)));
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Draws the batch with the saved key, not with the state of a triangle just arriving, and then
// empties it. An empty batch returns before touching GL, so callers need not check first.
void drawPending(const GlFunctions& gl, GlRaster& r) {
    if (r.pending.empty()) return;
    const GlDrawState& k = r.key;
    bindFrame(gl, r);
    gl.UseProgram(r.program);
    gl.Uniform2f(r.uScreen, static_cast<float>(r.width), static_cast<float>(r.height));
    // The shader's combine takes these as function, factor, local and other. Function 3 with
    // factor 1, local 0 and other 1 gives factor times other: the iterated colour times the texel.
    gl.Uniform4i(r.uColourCombine, static_cast<GLint>(k.colourCombine[0]), static_cast<GLint>(k.colourCombine[1]),
                 static_cast<GLint>(k.colourCombine[2]), static_cast<GLint>(k.colourCombine[3]));
    gl.Uniform4i(r.uAlphaCombine, static_cast<GLint>(k.alphaCombine[0]), static_cast<GLint>(k.alphaCombine[1]),
                 static_cast<GLint>(k.alphaCombine[2]), static_cast<GLint>(k.alphaCombine[3]));
    gl.Uniform2f(r.uTexScale, 1, 1);
    {
        const GLint inv[2] = {static_cast<GLint>(k.colourCombine[4] != 0), static_cast<GLint>(k.alphaCombine[4] != 0)};
        gl.Uniform4i(r.uInvert, inv[0], inv[1], 0, 0);
    }
    const uint32_t c = k.constantColour;
    gl.Uniform4f(r.uConstant, unit(c >> 16), unit(c >> 8), unit(c), unit(c >> 24));
    gl.Uniform1i(r.uAlphaTest, static_cast<GLint>(k.alphaTestFunction));
    // The reference is sent unscaled, because the shader first rounds its alpha to 0 to 255. An
    // alpha of 0.5 becomes floor(127.5 + 0.5) = 128, so test 4, greater, passes it against 127.
    gl.Uniform1f(r.uAlphaReference, static_cast<float>(k.alphaTestReference));
    gl.Uniform1i(r.uTextured, static_cast<GLint>(k.textured));
    gl.Uniform1i(r.uSampler, 0);
    if (k.textured != 0) {
        int32_t width = 0, height = 0;
        sidesOf(k.lod, k.aspect, width, height);
        // The longer side spans 256 in s or t; the shorter one less.
        const float longSide = static_cast<float>(1 << k.lod);
        // With lod 6 and aspect 1 the texture is 64 by 32: s is scaled by 64 / (256 * 64) = 1 /
        // 256 and t by 64 / (256 * 32) = 1 / 128, so t 128 already reaches the far edge.
        if (k.normalisedCoordinates == 0) {
            gl.Uniform2f(r.uTexScale, longSide / (256.0f * static_cast<float>(width)),
                         longSide / (256.0f * static_cast<float>(height)));
        }
        const bool rgbOn = k.texFunction != GR_COMBINE_FUNCTION_ZERO;
        const bool alphaOn = k.texAlphaFunction != GR_COMBINE_FUNCTION_ZERO;
        // A zero function switches off its part of the texel alone: the shader then takes black
        // for the colour or 0 for the alpha.
        gl.Uniform4i(r.uTexFunction, rgbOn, alphaOn, 0, 0);
        // Filter and wrap belong to the bound texture, not to the program. One texture may be
        // drawn with different settings, so they are set again for each batch.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                         k.minFilter == GR_TEXTUREFILTER_BILINEAR ? GL_LINEAR : GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                         k.magFilter == GR_TEXTUREFILTER_BILINEAR ? GL_LINEAR : GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                         k.clampS == GR_TEXTURECLAMP_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                         k.clampT == GR_TEXTURECLAMP_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    }
    const bool blendOff = k.blend[0] == GR_BLEND_ONE && k.blend[1] == GR_BLEND_ZERO && k.blend[2] == GR_BLEND_ONE &&
                          k.blend[3] == GR_BLEND_ZERO;
    // One times the source plus zero times the destination is the source itself, so blending can
    // be off with the same result.
    if (blendOff) {
        gl.Disable(GL_BLEND);
    } else {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(blendFactor(k.blend[0], true), blendFactor(k.blend[1], false),
                             blendFactor(k.blend[2], true), blendFactor(k.blend[3], false));
    }
    if (k.depthTest != 0) {
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(depthCompare(k.depthFunction));
        gl.DepthMask(k.depthMask != 0 ? GL_TRUE : GL_FALSE);
    } else {
        gl.Disable(GL_DEPTH_TEST);
        gl.DepthMask(GL_FALSE);
    }
    gl.ColorMask(k.colourMaskRgb != 0, k.colourMaskRgb != 0, k.colourMaskRgb != 0, k.colourMaskAlpha != 0);
    applyClip(gl, r, k.clip);
    gl.BindVertexArray(r.vertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.pending.size() * sizeof(GlVertex)), r.pending.data(),
                  GL_STREAM_DRAW);
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.pending.size()));
    r.counts.triangles += r.pending.size() / 3;
    ++r.counts.batches;
    r.pending.clear();
}

}  // namespace

// Needs no context yet, as the GL objects are made in glRasterOpen. The caller owns the result and
// hands it back to glRasterDestroy.
GlRaster* glRasterCreate() { return new GlRaster; }

void glRasterDestroy(GlRaster* r) {
    if (r == nullptr) return;
    glRasterClose(*r);
    delete r;
}

// Gives false when the calling thread cannot use the context, or when the program or the frame
// cannot be made; in the latter cases the raster ends up closed. Opening an open raster first
// throws away its frame, textures and counts.
bool glRasterOpen(GlRaster& r, int32_t width, int32_t height) {
    const GlFunctions* glp = glContextCurrent();
    if (glp == nullptr) return false;
    const GlFunctions& gl = *glp;
    if (r.open) release(gl, r);
    if (!makeProgram(gl, r)) {
        release(gl, r);
        return false;
    }
    r.width = width;
    r.height = height;
    gl.GenTextures(1, &r.colour);
    gl.BindTexture(GL_TEXTURE_2D, r.colour);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.GenRenderbuffers(1, &r.depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, r.depth);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    gl.GenFramebuffers(1, &r.frame);
    gl.BindFramebuffer(GL_FRAMEBUFFER, r.frame);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r.colour, 0);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, r.depth);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "velmora: the 3D frame cannot be made\n");
        release(gl, r);
        return false;
    }
    gl.GenVertexArrays(1, &r.vertexArray);
    gl.GenBuffers(1, &r.vertexBuffer);
    // The vertex array remembers the attribute layout and the buffer it reads from, so drawPending
    // does not repeat this set-up.
    gl.BindVertexArray(r.vertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.EnableVertexAttribArray(2);
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex), reinterpret_cast<void*>(0));
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                           reinterpret_cast<void*>(offsetof(GlVertex, s)));
    gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                           reinterpret_cast<void*>(offsetof(GlVertex, r)));
    // Depth is never clipped away: the boards have no near or far plane.
    gl.Enable(GL_DEPTH_CLAMP);
    gl.Disable(GL_CULL_FACE);
    // The scissor and the write masks also limit Clear, and earlier batches may have left them
    // set, so they are opened before the first clear.
    gl.Disable(GL_SCISSOR_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.DepthMask(GL_TRUE);
    gl.ClearColor(0, 0, 0, 1);
    gl.ClearDepth(0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.open = true;
    return true;
}

void glRasterClose(GlRaster& r) {
    if (!r.open) return;
    if (const GlFunctions* gl = glContextCurrent()) {
        release(*gl, r);
    } else {
        // Without the context no GL object can be deleted from here, so just the host's side is
        // reset.
        r = GlRaster{};
    }
}

bool glRasterActive(const GlRaster& r) { return r.open; }

// alpha is given apart from argb, whose top byte is not used. Triangles gathered earlier are drawn
// first, so the clear covers them.
void glRasterClear(GlRaster& r, const uint32_t (&clip)[4], bool colour, uint32_t argb, uint8_t alpha, bool depth,
                   double depthValue) {
    const GlFunctions* glp = r.open ? glContextCurrent() : nullptr;
    if (glp == nullptr) return;
    const GlFunctions& gl = *glp;
    drawPending(gl, r);
    bindFrame(gl, r);
    applyClip(gl, r, clip);
    // Clear obeys the write masks as it does the scissor, so they must be open for whatever is to
    // be cleared. drawPending sets them anew for the next batch.
    gl.ColorMask(colour, colour, colour, colour);
    gl.DepthMask(depth ? GL_TRUE : GL_FALSE);
    gl.ClearColor(unit(argb >> 16), unit(argb >> 8), unit(argb), unit(alpha));
    gl.ClearDepth(depthValue);
    gl.Clear((colour ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0));
}

// Adds one triangle to the batch, or drops it silently when the raster is closed or the thread is
// wrong. The texture is looked at only when the state differs or the key was dropped.
void glRasterTriangle(GlRaster& r, const GlDrawState& state, const GlRasterTexture* texture, const GlVertex (&v)[3]) {
    const GlFunctions* glp = r.open ? glContextCurrent() : nullptr;
    if (glp == nullptr) return;
    const GlFunctions& gl = *glp;
    if (!r.haveKey || std::memcmp(&state, &r.key, sizeof state) != 0) {
        if (!r.pending.empty()) ++r.counts.stateChanges;
        // The old batch must go first: it needs the old key and the old texture binding, and
        // textureOf may delete the texture it samples.
        drawPending(gl, r);
        r.key = state;
        r.haveKey = true;
        if (texture != nullptr) {
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, textureOf(gl, r, *texture));
        }
    }
    r.pending.insert(r.pending.end(), std::begin(v), std::end(v));
}

// The key stays valid after a flush, so the next triangle with the same state needs no new texture
// lookup.
void glRasterFlush(GlRaster& r) {
    const GlFunctions* glp = r.open ? glContextCurrent() : nullptr;
    if (glp == nullptr) return;
    drawPending(*glp, r);
}

void glRasterRead(GlRaster& r, void* pixels, uint32_t strideBytes, GlPixelLayout layout) {
    const GlFunctions* glp = r.open ? glContextCurrent() : nullptr;
    if (glp == nullptr || pixels == nullptr) return;
    const GlFunctions& gl = *glp;
    drawPending(gl, r);
    gl.BindFramebuffer(GL_FRAMEBUFFER, r.frame);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    // The rows are packed at 4 bytes a pixel, so in runs on from one row to the next with no gap
    // to skip.
    r.readBuffer.resize(size_t{4} * static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    gl.ReadPixels(0, 0, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, r.readBuffer.data());
    const uint8_t* in = r.readBuffer.data();
    for (int32_t y = 0; y < r.height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(pixels) + size_t{strideBytes} * static_cast<size_t>(y);
        if (layout == GlPixelLayout::xrgb8888) {
            auto* out = reinterpret_cast<uint32_t*>(row);
            for (int32_t x = 0; x < r.width; ++x, in += 4) {
                out[x] = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
            }
            continue;
        }
        auto* out = reinterpret_cast<uint16_t*>(row);
        if (layout == GlPixelLayout::rgb555) {
            for (int32_t x = 0; x < r.width; ++x, in += 4) {
                // The low bits are cut off: red 255, green 128, blue 0 gives 31 << 10 | 16 << 5 |
                // 0 = 0x7e00.
                out[x] = static_cast<uint16_t>((in[0] >> 3) << 10 | (in[1] >> 3) << 5 | in[2] >> 3);
            }
        } else {
            for (int32_t x = 0; x < r.width; ++x, in += 4) {
                // Green keeps six bits here, so the same colour gives 31 << 11 | 32 << 5 | 0 =
                // 0xfc00.
                out[x] = static_cast<uint16_t>((in[0] >> 3) << 11 | (in[1] >> 2) << 5 | in[2] >> 3);
            }
        }
    }
}

// Replaces the whole colour frame and leaves the depth alone. The upload goes straight into the
// texture behind the frame, so clip, blending and write masks do not apply.
void glRasterWrite(GlRaster& r, const void* pixels, uint32_t strideBytes, GlPixelLayout layout) {
    const GlFunctions* glp = r.open ? glContextCurrent() : nullptr;
    if (glp == nullptr || pixels == nullptr) return;
    const GlFunctions& gl = *glp;
    drawPending(gl, r);
    gl.BindTexture(GL_TEXTURE_2D, r.colour);
    const uint32_t bytes = layout == GlPixelLayout::xrgb8888 ? 4 : 2;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, static_cast<GLint>(bytes));
    // GL counts the row length in pixels: 1280 bytes at 2 bytes a pixel is 640. The stride must be
    // a whole number of pixels, as the division drops any remainder.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(strideBytes / bytes));
    switch (layout) {
        case GlPixelLayout::rgb565:
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.width, r.height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels);
            break;
        case GlPixelLayout::rgb555:
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.width, r.height, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV,
                             pixels);
            break;
        case GlPixelLayout::xrgb8888:
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.width, r.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
            break;
    }
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The texture bound for drawing is chosen again with the next batch.
    r.haveKey = false;
}

// Drops the cached textures of this tmu that overlap the given bytes, so their next use uploads
// them again. The batch is drawn first because it may sample one of them.
void glRasterForgetTextures(GlRaster& r, uint32_t tmu, uint32_t address, uint32_t bytes) {
    if (!r.open || r.textures.empty()) return;
    const GlFunctions* gl = glContextCurrent();
    if (gl == nullptr) return;
    drawPending(*gl, r);
    const uint64_t end = uint64_t{address} + bytes;
    std::erase_if(r.textures, [&](const CachedTexture& c) {
        // Both ranges leave out their end, so neighbours do not count as overlapping: a texture at
        // 0x1000 with 0x800 bytes ends at 0x1800, and forgetting from 0x1800 on keeps it. The
        // 64-bit sums cannot wrap near the top of the address range.
        const bool hit = c.tmu == tmu && c.address < end && uint64_t{c.address} + c.bytes > address;
        if (hit) gl->DeleteTextures(1, &c.name);
        return hit;
    });
    r.haveKey = false;
}

// Triangles still pending are not counted until they are drawn, and closing the raster resets the
// counts.
GlRasterCounts glRasterCounts(const GlRaster& r) { return r.counts; }

}  // namespace host
