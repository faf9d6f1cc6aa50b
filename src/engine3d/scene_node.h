// The scene node: the record that places one model, shot or effect in the
// scene. Every drawn object is a tree of nodes; the world keeps them in its
// node pool and the 3D engine updates, colours, measures and draws the trees.
//
// The fields follow the order of the stored node (a saved game holds the pool
// word for word), but in memory the references are pointers, laid out as the
// compiler likes; the world's save code converts each field to and from its
// stored form.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"

struct LightSlot;
struct ModelFile;
struct ModelLod;
struct PaletteFile;
struct TextureSet;
struct ViewRecord;

// The three angles of matFromAngles: the up axis points along heading and
// elevation, roll turns the node about it.
struct NodeAngles {
    Angle16 roll;
    Angle16 elevation;
    Angle16 heading;
    friend constexpr bool operator==(const NodeAngles&, const NodeAngles&) = default;
};

// A scrolling texture: every face of the node's own model with this texture
// index has its texture coordinates moved by (u, v).
struct TextureScroll {
    int32_t textureIndex;
    int32_t u;
    int32_t v;
};

enum SceneNodeFlags : uint32_t {
    kNodeChanged = 0x1,        // position, angles or matrix changed
    kNodeDrawn = 0x2,          // drawn in the current frame
    kNodeInSight = 0x4,        // full colour
    kNodeKnown = 0x8,          // grey
    kNodeHiddenUnseen = 0x10,  // not shown while only known (things that move)
    kNodeOtherPlayer = 0x20,   // the unit belongs to a player other than 0
    kNodeNotDrawn = 0x40,      // left out of the model passes
    kNodeScroll1 = 0x80,       // first scrolling texture on
    kNodeCastsShadow = 0x100,
    kNodeFirstPass = 0x200,  // drawn in the first model pass, before the terrain
    kNodeScroll2 = 0x400,    // second scrolling texture on (only with kNodeScroll1)
    kNodeScaled = 0x800,
    kNodeFading = 0x1000,  // fading away: the visibility fade's alpha target is 0
    kNodeNoPick = 0x2000,  // ignored by ray picking
    kNodeAllocated = 0x40000000,
    kNodeListed = 0x80000000,  // in the view's active list
};

enum SceneNodeKind : uint32_t {
    kNodeKindUnitPart = 0,
    kNodeKindShot = 1,
    kNodeKindEffect = 2,
};

inline constexpr uint32_t kSceneNodeChildSlots = 13;

// A named point of a node (hard point, exit, light position): the key is
// group * 16 + index, the point is in the node's model coordinates.
struct ModelNamedPoint {
    uint32_t key;
    int32_t x;
    int32_t y;
    int32_t z;
};
static_assert(sizeof(ModelNamedPoint) == 16);

struct SceneNode {
    SceneNode* prev;  // active list, root nodes only
    SceneNode* next;
    ViewRecord* view;  // the owning view

    NodeAngles angles;        // world angles
    Vec3 parentOffset;        // in the parent's frame: a named point of the parent's model; 0 for a root
    NodeAngles parentAngles;  // relative to the parent

    const PaletteFile* palette;  // material colours of the model, or none
    TextureSet* textures;        // or none
    uint32_t reserved38[2];      // not set by the node creators; kept as stored

    ModelFile* model;
    uint32_t partMask;     // a mesh is drawn when its part mask shares a bit with it; -1 = all
    void* owner;           // the world record shown, of the type the kind names
    uint32_t flags;        // SceneNodeFlags
    int32_t textureShift;  // added to every face's texture index
    int32_t radius;        // bounding radius of the tree below the node, world units
    uint32_t colour;       // 0xAARRGGBB; alpha 0 = not drawn; the alpha also scales the shadow
    LightSlot* light;      // the light an effect, shot or room node carries, or none
    uint32_t reserved60;   // set to 0 by the creators

    TextureScroll textureAnim1;  // applied while kNodeScroll1 is set
    Mat3x4 world;                // world matrix; its translation is the position x, y, z
    const ModelLod* noCullLod;   // the block the unculled drawing draws
    uint32_t kind;               // SceneNodeKind
    TextureScroll textureAnim2;  // applied while kNodeScroll2 and kNodeScroll1 are set
    uint32_t blockMaskX;         // broad-phase block masks
    uint32_t blockMaskY;
    int32_t stretch;  // vertical stretch, added to the radius tests
    Fix12 scale;      // 0x1000 = 1, used with kNodeScaled

    SceneNode* parent;    // the node this one hangs from; none for a root
    uint32_t childCount;  // child slots in use; empty slots allowed
    SceneNode* children[kSceneNodeChildSlots];

    // The node's named points (hard points, exits, light positions), 16-byte
    // entries filled by the world code that builds the node. Memory only: not
    // part of the stored node.
    const ModelNamedPoint* namedPoints;
    uint32_t namedPointCount;
};
