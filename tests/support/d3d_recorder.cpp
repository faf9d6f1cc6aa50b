/*
 * Puts noting objects around the host's Direct3D interfaces, so tests can read which calls were
 * made and what was drawn. The host passes its Direct3D and texture interfaces through two hooks,
 * and the noting Direct3D object wraps the devices and viewports it creates. A call is noted first
 * and then passed to the host's own interface, whose result goes back to the caller. Draws the
 * host accepts are also kept with their vertices. All objects write to one shared store, which is
 * emptied on installing and read as copies.
 */
#include "support/d3d_recorder.h"

#include <atomic>

#include "support/call_notes.h"

namespace test_d3d {
namespace {

using host::DdResult;

using Notes = CallNotes<Call, Primitive>;

// Built on first use, which C++ makes safe between threads, so it does not depend on the order of
// static initialisation.
Notes& notes() {
    static Notes n;
    return n;
}

// Arguments are kept as double so that whole numbers and fractions share one list. A double holds
// every 32-bit integer exactly.
void note(std::string name, std::vector<double> args = {}) {
    notes().call(std::move(name), std::move(args));
}

// The noting interfaces own one reference of the host's interface each and
// hand the host's own interfaces on in arguments.
template <class Interface>
class Wrapping : public Interface {
public:
    explicit Wrapping(Interface* wrapped) : inner(wrapped) {}
    // Counts the references to the noting object alone. The host's interface is released once,
    // when the last of them goes, and the object then deletes itself, so it must have come from
    // new.
    uint32_t release() override {
        const uint32_t left = --refs_;
        if (left != 0) return left;
        inner->release();
        delete this;
        return 0;
    }
    // The host's own interface behind one of ours, or the interface as given.
    static Interface* innerOf(Interface* given) {
        // The cast gives null for a null pointer and for an interface that is not wrapped, and
        // both go on unchanged.
        auto* noting = dynamic_cast<Wrapping*>(given);
        return noting != nullptr ? noting->inner : given;
    }

    Interface* const inner;

private:
    std::atomic<uint32_t> refs_{1};
};

class NotingViewport final : public Wrapping<host::Direct3DViewport2> {
public:
    using Wrapping::Wrapping;
    DdResult setViewport2(const host::D3dViewport2& v) override {
        note("SetViewport2", {double(v.x), double(v.y), double(v.width), double(v.height), v.clipX, v.clipY,
                              v.clipWidth, v.clipHeight, v.minZ, v.maxZ});
        return inner->setViewport2(v);
    }
    // Notes the count and flags, then four corners for each rectangle: two rectangles make 2 + 8 =
    // 10 numbers. Without a rectangle list only the first two are noted.
    DdResult clear(uint32_t count, const host::D3dRect* rects, uint32_t flags) override {
        std::vector<double> args{double(count), double(flags)};
        for (uint32_t i = 0; rects != nullptr && i < count; ++i) {
            const host::D3dRect& r = rects[i];
            args.insert(args.end(), {double(r.x1), double(r.y1), double(r.x2), double(r.y2)});
        }
        note("Clear", std::move(args));
        return inner->clear(count, rects, flags);
    }
};

class NotingDevice final : public Wrapping<host::Direct3DDevice2> {
public:
    using Wrapping::Wrapping;
    // The host must get the viewport it made itself, not the noting object around it.
    DdResult addViewport(host::Direct3DViewport2* viewport) override {
        note("AddViewport");
        return inner->addViewport(Wrapping<host::Direct3DViewport2>::innerOf(viewport));
    }
    DdResult setCurrentViewport(host::Direct3DViewport2* viewport) override {
        note("SetCurrentViewport");
        return inner->setCurrentViewport(Wrapping<host::Direct3DViewport2>::innerOf(viewport));
    }
    DdResult enumTextureFormats(host::D3dEnumTextureFormatsCallback callback, void* context) override {
        note("EnumTextureFormats");
        return inner->enumTextureFormats(callback, context);
    }
    DdResult setRenderState(uint32_t state, uint32_t value) override {
        note("SetRenderState", {double(state), double(value)});
        return inner->setRenderState(state, value);
    }
    // Only the state is noted, as its value is not known until the host answers.
    DdResult getRenderState(uint32_t state, uint32_t* value) override {
        note("GetRenderState", {double(state)});
        return inner->getRenderState(state, value);
    }
    DdResult beginScene() override {
        note("BeginScene");
        return inner->beginScene();
    }
    DdResult endScene() override {
        note("EndScene");
        return inner->endScene();
    }
    DdResult drawPrimitive(uint32_t primitive, uint32_t vertexType, const void* vertices, uint32_t count,
                           uint32_t flags) override {
        note("DrawPrimitive", {double(primitive), double(vertexType), double(count), double(flags)});
        const DdResult r = inner->drawPrimitive(primitive, vertexType, vertices, count, flags);
        // A refused draw stays in the list of calls but adds no primitive.
        if (r != DdResult::ok) return r;
        // The vertices are copied as D3dTlVertex, so later changes by the caller do not reach the
        // note. The texture handle is asked of the inner device, which keeps this query out of the
        // noted calls.
        Primitive p{primitive, vertexType, flags, 0, {}};
        const auto* v = static_cast<const host::D3dTlVertex*>(vertices);
        p.vertices.assign(v, v + count);
        (void)inner->getRenderState(host::kD3dRsTextureHandle, &p.textureHandle);
        notes().primitive(std::move(p));
        return r;
    }
};

class NotingTexture final : public Wrapping<host::Direct3DTexture2> {
public:
    using Wrapping::Wrapping;
    DdResult load(host::Direct3DTexture2* source) override {
        note("Load");
        return inner->load(innerOf(source));
    }
    DdResult getHandle(host::Direct3DDevice2* device, uint32_t* handle) override {
        note("GetHandle");
        return inner->getHandle(Wrapping<host::Direct3DDevice2>::innerOf(device), handle);
    }
};

class NotingDirect3D final : public Wrapping<host::Direct3D2> {
public:
    using Wrapping::Wrapping;
    DdResult enumDevices(host::D3dEnumDevicesCallback callback, void* context) override {
        note("EnumDevices");
        return inner->enumDevices(callback, context);
    }
    DdResult createDevice(const host::DdGuid& guid, host::DirectDrawSurface* target,
                          host::Direct3DDevice2** out) override {
        note("CreateDevice");
        const DdResult r = inner->createDevice(guid, target, out);
        // The new object takes over the reference the host just gave out. After a failure the
        // caller's pointer is left as the host set it.
        if (r == DdResult::ok && out != nullptr && *out != nullptr) *out = new NotingDevice(*out);
        return r;
    }
    DdResult createViewport(host::Direct3DViewport2** out) override {
        note("CreateViewport");
        const DdResult r = inner->createViewport(out);
        if (r == DdResult::ok && out != nullptr && *out != nullptr) *out = new NotingViewport(*out);
        return r;
    }
};

}  // namespace

// Devices and viewports need no hook, since NotingDirect3D wraps them when it creates them.
void d3dRecorderInstall() {
    host::D3dInterfaceWrap wrap;
    wrap.direct3D = [](host::Direct3D2* inner) -> host::Direct3D2* { return new NotingDirect3D(inner); };
    wrap.texture = [](host::Direct3DTexture2* inner) -> host::Direct3DTexture2* { return new NotingTexture(inner); };
    host::d3dSetInterfaceWrap(wrap);
    d3dRecorderClear();
}

std::vector<Call> d3dRecorderCalls() {
    return notes().calls();
}

std::vector<Primitive> d3dRecorderPrimitives() {
    return notes().primitives();
}

void d3dRecorderClear() {
    notes().clear();
}

}  // namespace test_d3d
