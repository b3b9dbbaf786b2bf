// glTF binary to ModelPackage through tinygltf (read from memory only). Every
// index and accessor range is checked here, once, against the file's buffers.
#include "engine/model3d/model_package.h"

#include "engine/render/picture.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace skv {

namespace {

// Turns the bytes of a glTF binary into a ModelPackage, or into an Error at the first fault it
// finds. LoadModelPackage checks the header, lets tinygltf parse from memory, then reads nodes,
// meshes, textures, skins, animations and controllers in that order, because later readers look up
// what earlier ones filled. Numeric data passes through ReadAccessor, which checks ranges and
// spends a budget shared through Source. The methods at the end work on the finished package:
// lookups by name and key frame sampling.
constexpr size_t kMaxNodes = 4096;
// Longest chain of parents a node may have. It also ends the walk in ReadNodes when parents form a
// loop.
constexpr int kMaxDepth = 128;
// Numbers read out of accessors, all together (a ghost needs a few hundred
// thousand).
constexpr size_t kMaxModelComponents = 8u * 1024u * 1024u;
// Compared with the JSON length stated in the header, before tinygltf parses the document.
constexpr uint32_t kMaxJsonBytes = 8u * 1024u * 1024u;

// External files are never read: a package is self-contained.
bool NoFileExists(const std::string&, void*) { return false; }
std::string SameFilePath(const std::string& path, void*) { return path; }
bool NoReadFile(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err = "external file \"" + path + "\" is not read";
    return false;
}
bool NoWriteFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
    if (err) *err = "no files are written";
    return false;
}

// Embedded pictures go through the one picture decoder (size-checked).
bool DecodeEmbeddedPicture(tinygltf::Image* image, const int, std::string* err, std::string*, int,
                           int, const unsigned char* bytes, int size, void*) {
    if (!bytes || size <= 0) {
        if (err) *err = "empty picture";
        return false;
    }
    auto picture = DecodePicture({bytes, static_cast<size_t>(size)});
    if (picture.IsError()) {
        if (err) *err = picture.GetError().Message;
        return false;
    }
    // Widened to 64 bits before multiplying, so the product cannot overflow. The limit is on the
    // area: 4096 x 1024 passes, 2049 x 2048 does not.
    if (static_cast<int64_t>(picture->Width) * picture->Height > int64_t(2048) * 2048) {
        if (err) *err = "picture larger than 2048 x 2048";
        return false;
    }
    image->width = picture->Width;
    image->height = picture->Height;
    // LoadModelPackage tests component and bits again and copies the pixels only when they are 4
    // and 8.
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(picture->Rgba);
    return true;
}

// The glTF document and what may still be read of it: accessors may all
// name the same bytes, so the elements read are counted against one budget.
struct Source {
    // Refers to the parsed model without owning it, so the model must outlive the Source.
    const tinygltf::Model& G;
    size_t Left = kMaxModelComponents;
};

// Bytes per component. A result of 0 marks a type that is not read, which ReadAccessor reports as
// an error.
int ComponentSize(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Numbers per element. 4 x 4 is the one matrix size accepted; the smaller ones fall to 0 and are
// refused by ReadAccessor.
int ComponentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

// One component as a double: raw for floats and plain integers, scaled to
// 0..1 (or -1..1) for normalised integers.
double ReadComponent(const unsigned char* p, int type, bool normalized) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        int8_t v;
        std::memcpy(&v, p, 1);
        // The signed range has one more negative step than positive ones: -128 / 127 is about
        // -1.008, so it is clamped to -1, the same result as for -127.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
        uint8_t v;
        std::memcpy(&v, p, 1);
        return normalized ? v / 255.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        // Copied rather than read through a cast pointer, because p may not be aligned for a
        // 16-bit value.
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // ReadAccessor has already refused types without a known size, so what arrives here from it is
    // a 32-bit float.
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Component c of element i is Values[i * Components + c], so Values holds Count * Components
// numbers. A double keeps each 32-bit index exact, while a float could not above 16777216.
struct Flat {
    std::vector<double> Values;
    int Components = 0;
    size_t Count = 0;
};

// An accessor's elements, flattened, after checking that every byte it names
// lies inside its buffer view and buffer.
ErrorOr<Flat> ReadAccessor(Source& m, int index, const char* what) {
    const std::string name = what;
    if (index < 0 || static_cast<size_t>(index) >= m.G.accessors.size())
        return Error::From(name + ": no accessor " + std::to_string(index));
    const tinygltf::Accessor& a = m.G.accessors[index];
    if (a.sparse.isSparse) return Error::From(name + ": sparse accessors are not read");
    const int csize = ComponentSize(a.componentType);
    const int comps = ComponentCount(a.type);
    if (csize == 0 || comps == 0) return Error::From(name + ": unsupported accessor layout");
    Flat out;
    out.Components = comps;
    out.Count = a.count;
    // An empty accessor needs no buffer view. Returning here also keeps the count - 1 below from
    // wrapping.
    if (a.count == 0) return out;
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m.G.bufferViews.size())
        return Error::From(name + ": accessor without a buffer view");
    const tinygltf::BufferView& view = m.G.bufferViews[a.bufferView];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m.G.buffers.size())
        return Error::From(name + ": buffer view without a buffer");
    const auto& data = m.G.buffers[view.buffer].data;
    // The last element takes up its own size rather than a full stride: ten elements of 12 bytes
    // at stride 16 end at 16 * 9 + 12 = 156 bytes.
    const uint64_t elem = static_cast<uint64_t>(csize) * comps;
    // A byteStride of 0 means the elements are packed, so three floats per element give a stride
    // of 12.
    const uint64_t stride = view.byteStride ? view.byteStride : elem;
    if (stride < elem || stride > 1024)
        return Error::From(name + ": stride shorter than an element or too long");
    // The offset is compared first, so the subtraction cannot wrap below zero.
    if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset)
        return Error::From(name + ": buffer view beyond its buffer");
    // Each factor is bounded first, so the sums below cannot wrap.
    if (a.count > data.size() || a.byteOffset > view.byteLength ||
        a.byteOffset + stride * (uint64_t(a.count) - 1) + elem > view.byteLength)
        return Error::From(name + ": accessor beyond its buffer view");
    // Tested before the resize, so a small file cannot ask for memory beyond the budget. A
    // thousand VEC3 elements cost 3000 of the 8388608 components, and reading the same accessor
    // twice is charged twice.
    if (uint64_t(a.count) * comps > m.Left)
        return Error::From(name + ": more vertex data than a model package may hold");
    m.Left -= a.count * comps;
    out.Values.resize(a.count * comps);
    const unsigned char* base = data.data() + view.byteOffset + a.byteOffset;
    for (size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = base + i * stride;
        for (int c = 0; c < comps; ++c) {
            const double v = ReadComponent(p + c * csize, a.componentType, a.normalized);
            // Refusing NaN and infinity here lets the range checks in the callers work with plain
            // comparisons.
            if (!std::isfinite(v)) return Error::From(name + ": a value is not finite");
            out.Values[i * comps + c] = v;
        }
    }
    return out;
}

// Reads an accessor as float vectors of N components. wantCount is the element count to insist on,
// with SIZE_MAX accepting any. altComponents permits a second width, as for colours that come with
// 3 components instead of 4.
template <int N>
ErrorOr<std::vector<glm::vec<N, float>>> ReadVectors(Source& m, int index, const char* what,
                                                     size_t wantCount, int altComponents = 0) {
    SKV_TRY_ASSIGN(Flat flat, ReadAccessor(m, index, what));
    if (flat.Components != N && flat.Components != altComponents)
        return Error::From(std::string(what) + ": wrong element type");
    if (wantCount != SIZE_MAX && flat.Count != wantCount)
        return Error::From(std::string(what) + ": count differs from the positions'");
    // Starting from 1 fills in what the file leaves out: the colour (0.2, 0.4, 0.6) becomes (0.2,
    // 0.4, 0.6, 1).
    std::vector<glm::vec<N, float>> out(flat.Count, glm::vec<N, float>(1.0f));
    for (size_t i = 0; i < flat.Count; ++i)
        for (int c = 0; c < std::min(N, flat.Components); ++c)
            out[i][c] = static_cast<float>(flat.Values[i * flat.Components + c]);
    return out;
}

// Positions are read first because their count n is what the other attributes must match and what
// the indices are checked against. An absent optional attribute leaves its list empty.
ErrorOr<void> ReadPrimitive(Source& m, const tinygltf::Primitive& p, ModelPrimitive& out) {
    auto attribute = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
    };
    const int position = attribute("POSITION");
    if (position < 0) return Error::From("primitive without positions");
    SKV_TRY_ASSIGN(out.Positions, ReadVectors<3>(m, position, "POSITION", SIZE_MAX));
    const size_t n = out.Positions.size();
    if (int i = attribute("NORMAL"); i >= 0) {
        SKV_TRY_ASSIGN(out.Normals, ReadVectors<3>(m, i, "NORMAL", n));
    }
    if (int i = attribute("COLOR_0"); i >= 0) {
        SKV_TRY_ASSIGN(out.Colors, ReadVectors<4>(m, i, "COLOR_0", n, 3));
    }
    if (int i = attribute("TEXCOORD_0"); i >= 0) {
        SKV_TRY_ASSIGN(out.Uvs, ReadVectors<2>(m, i, "TEXCOORD_0", n));
    }
    if (int i = attribute("JOINTS_0"); i >= 0) {
        SKV_TRY_ASSIGN(auto joints, ReadVectors<4>(m, i, "JOINTS_0", n));
        out.Joints.reserve(n);
        for (const auto& j : joints) {
            // Checked while still floats, since converting a negative or too large float to an
            // unsigned integer is undefined. Whether the skin really has that joint is settled
            // later, in ReadSkins.
            if (glm::any(glm::lessThan(j, glm::vec4(0.0f))) ||
                glm::any(glm::greaterThan(j, glm::vec4(65535.0f))))
                return Error::From("JOINTS_0: a joint index out of range");
            out.Joints.emplace_back(glm::uvec4(j));
        }
    }
    if (int i = attribute("WEIGHTS_0"); i >= 0) {
        SKV_TRY_ASSIGN(out.Weights, ReadVectors<4>(m, i, "WEIGHTS_0", n));
    }
    // A skinned vertex needs both lists, so one without the other is an error; having neither
    // means the primitive is not skinned.
    if (out.Joints.empty() != out.Weights.empty())
        return Error::From("JOINTS_0 and WEIGHTS_0 come together");
    if (p.indices >= 0) {
        SKV_TRY_ASSIGN(Flat flat, ReadAccessor(m, p.indices, "indices"));
        if (flat.Components != 1) return Error::From("indices: not scalar");
        out.Indices.reserve(flat.Count);
        for (double v : flat.Values) {
            // Compared before narrowing to 32 bits. With 100 positions, index 99 passes and 100 is
            // refused.
            if (v < 0 || v >= static_cast<double>(n))
                return Error::From("indices: a vertex beyond the positions");
            out.Indices.push_back(static_cast<uint32_t>(v));
        }
    } else {
        // Without indices the vertices are taken in file order: six positions make the triangles
        // 0, 1, 2 and 3, 4, 5.
        for (size_t i = 0; i < n; ++i) out.Indices.push_back(static_cast<uint32_t>(i));
    }
    if (out.Indices.size() % 3 != 0) return Error::From("indices: not whole triangles");
    // Unlike a bad vertex index, a material, texture or image index out of range is no error here:
    // BaseColor or Texture just keeps its default.
    if (p.material >= 0 && static_cast<size_t>(p.material) < m.G.materials.size()) {
        const auto& pbr = m.G.materials[p.material].pbrMetallicRoughness;
        if (pbr.baseColorFactor.size() == 4)
            out.BaseColor = {pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2],
                             pbr.baseColorFactor[3]};
        const int t = pbr.baseColorTexture.index;
        if (t >= 0 && static_cast<size_t>(t) < m.G.textures.size()) {
            // Texture stores the image index, not the glTF texture index. LoadModelPackage adds
            // one entry to Textures per image, in the same order, so the number fits that list.
            const int source = m.G.textures[t].source;
            if (source >= 0 && static_cast<size_t>(source) < m.G.images.size())
                out.Texture = source;
        }
    }
    return {};
}

// Needs at least 16 values, column after column as in glTF: v[12], v[13] and v[14] become the
// translation in out[3].
glm::mat4 MatrixOf(const std::vector<double>& v) {
    glm::mat4 out(1.0f);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c][r] = static_cast<float>(v[c * 4 + r]);
    return out;
}

// Works in passes, and their order matters: copy the nodes, link the parents, check the depth,
// then pick the roots. The depth walk and the root test need the Parent links complete. Nodes keep
// their glTF index, so joints and animation targets can use it directly.
ErrorOr<void> ReadNodes(Source& m, ModelPackage& pkg) {
    if (m.G.nodes.size() > kMaxNodes) return Error::From("too many nodes");
    pkg.Nodes.resize(m.G.nodes.size());
    for (size_t i = 0; i < m.G.nodes.size(); ++i) {
        const tinygltf::Node& n = m.G.nodes[i];
        ModelNode& out = pkg.Nodes[i];
        out.Name = n.name;
        // Just the upper bound is tested, because a negative index means that the node has no
        // mesh, or below, no skin.
        if (n.mesh >= static_cast<int>(m.G.meshes.size())) return Error::From("node names no mesh");
        if (n.skin >= static_cast<int>(m.G.skins.size())) return Error::From("node names no skin");
        out.Mesh = n.mesh;
        out.Skin = n.skin;
        if (n.matrix.size() == 16) {
            const glm::mat4 matrix = MatrixOf(n.matrix);
            const glm::vec3 x = matrix[0], y = matrix[1], z = matrix[2];
            out.Translation = matrix[3];
            // The length of each axis column is the scale along that axis. A column (0, 2, 0)
            // gives 2, and dividing it out leaves the unit column (0, 1, 0) for the rotation.
            out.Scale = {glm::length(x), glm::length(y), glm::length(z)};
            // With a zero scale the division is not possible, so the rotation stays at its
            // default.
            if (out.Scale.x > 0 && out.Scale.y > 0 && out.Scale.z > 0)
                out.Rotation = glm::normalize(
                    glm::quat_cast(glm::mat3(x / out.Scale.x, y / out.Scale.y, z / out.Scale.z)));
        } else {
            if (n.translation.size() == 3)
                out.Translation = {n.translation[0], n.translation[1], n.translation[2]};
            // glTF stores quaternions as x, y, z, w, while this glm constructor takes w first,
            // hence index 3 at the front.
            if (n.rotation.size() == 4)
                out.Rotation = glm::normalize(glm::quat(
                    static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                    static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
            if (n.scale.size() == 3) out.Scale = {n.scale[0], n.scale[1], n.scale[2]};
        }
        for (int child : n.children) {
            if (child < 0 || static_cast<size_t>(child) >= m.G.nodes.size() ||
                static_cast<size_t>(child) == i)
                return Error::From("node \"" + n.name + "\" names a missing child");
            out.Children.push_back(child);
        }
    }
    for (size_t i = 0; i < pkg.Nodes.size(); ++i)
        for (int child : pkg.Nodes[i].Children) {
            // One parent per node gives a single path upwards. A node that lists the same child
            // twice is refused here too.
            if (pkg.Nodes[child].Parent >= 0)
                return Error::From("node \"" + pkg.Nodes[child].Name + "\" has two parents");
            pkg.Nodes[child].Parent = static_cast<int>(i);
        }
    // Depth from every node up to its top; a cycle never reaches one.
    for (size_t i = 0; i < pkg.Nodes.size(); ++i) {
        int depth = 0;
        // If nodes 0 and 1 are each other's parent, the walk would go on forever; the depth count
        // ends it at step 129.
        for (int at = static_cast<int>(i); pkg.Nodes[at].Parent >= 0; at = pkg.Nodes[at].Parent)
            if (++depth > kMaxDepth) return Error::From("node tree too deep or cyclic");
    }
    // Takes the default scene if one is named, otherwise the first scene. With no scenes at all
    // the result is -1, and the nodes without a parent become the roots.
    int scene = m.G.defaultScene >= 0 ? m.G.defaultScene : (m.G.scenes.empty() ? -1 : 0);
    if (scene >= static_cast<int>(m.G.scenes.size())) return Error::From("no default scene");
    if (scene >= 0) {
        for (int root : m.G.scenes[scene].nodes) {
            if (root < 0 || static_cast<size_t>(root) >= pkg.Nodes.size() ||
                pkg.Nodes[root].Parent >= 0)
                return Error::From("scene names a node that is not a root");
            pkg.Roots.push_back(root);
        }
    } else {
        for (size_t i = 0; i < pkg.Nodes.size(); ++i)
            if (pkg.Nodes[i].Parent < 0) pkg.Roots.push_back(static_cast<int>(i));
    }
    return {};
}

// Nodes and Meshes must be filled before this runs: joints are node indices, and the last loop
// compares the vertices of each mesh with the skin of the node that uses it.
ErrorOr<void> ReadSkins(Source& m, ModelPackage& pkg) {
    for (const tinygltf::Skin& s : m.G.skins) {
        ModelSkin out;
        out.Name = s.name;
        for (int joint : s.joints) {
            if (joint < 0 || static_cast<size_t>(joint) >= pkg.Nodes.size())
                return Error::From("skin \"" + s.name + "\" names a missing joint");
            out.Joints.push_back(joint);
        }
        // When the file supplies no inverse bind matrices, glTF takes them to be identity.
        out.InverseBindMatrices.assign(out.Joints.size(), glm::mat4(1.0f));
        if (s.inverseBindMatrices >= 0) {
            SKV_TRY_ASSIGN(Flat flat,
                           ReadAccessor(m, s.inverseBindMatrices, "inverseBindMatrices"));
            // Surplus matrices are ignored, but too few would make the copy below read past the
            // end.
            if (flat.Components != 16 || flat.Count < out.Joints.size())
                return Error::From("skin \"" + s.name + "\": too few inverse bind matrices");
            for (size_t j = 0; j < out.Joints.size(); ++j)
                out.InverseBindMatrices[j] = MatrixOf(std::vector<double>(
                    flat.Values.begin() + j * 16, flat.Values.begin() + j * 16 + 16));
        }
        pkg.Skins.push_back(std::move(out));
    }
    // Every skinned vertex's joints lie inside the skin its node uses.
    for (const ModelNode& node : pkg.Nodes) {
        if (node.Mesh < 0) continue;
        // ReadNodes has checked node.Skin against the file's skins, and Skins now holds one entry
        // for each of them. Without a skin the count is not used.
        const size_t joints = node.Skin >= 0 ? pkg.Skins[node.Skin].Joints.size() : 0;
        for (const auto& prim : pkg.Meshes[node.Mesh].Primitives)
            for (const auto& j : prim.Joints)
                if (node.Skin >= 0 &&
                    (j.x >= joints || j.y >= joints || j.z >= joints || j.w >= joints))
                    return Error::From("mesh \"" + pkg.Meshes[node.Mesh].Name +
                                       "\" names a joint its skin lacks");
    }
    return {};
}

// Samplers are read before channels, because a channel refers to its sampler by index. The
// components list remembers how wide each sampler's values are, for the check on the channel's
// path.
ErrorOr<void> ReadAnimations(Source& m, ModelPackage& pkg) {
    for (const tinygltf::Animation& a : m.G.animations) {
        ModelAnimation out;
        out.Name = a.name;
        const std::string what = "animation \"" + a.name + "\"";
        std::vector<int> components;
        for (const tinygltf::AnimationSampler& s : a.samplers) {
            AnimationSampler sampler;
            // An interpolation name other than these two, or none, is treated as linear.
            sampler.Interpolation = s.interpolation == "STEP" ? SamplerInterpolation::Step
                                    : s.interpolation == "CUBICSPLINE"
                                        ? SamplerInterpolation::CubicSpline
                                        : SamplerInterpolation::Linear;
            SKV_TRY_ASSIGN(Flat times, ReadAccessor(m, s.input, "sampler input"));
            if (times.Components != 1 || times.Count == 0)
                return Error::From(what + ": sampler without key times");
            for (size_t i = 0; i < times.Count; ++i) {
                const float t = static_cast<float>(times.Values[i]);
                // Equal neighbouring times are allowed, falling ones are not, because Sample finds
                // its key with a binary search.
                if (t < 0 || (i > 0 && t < sampler.Times.back()))
                    return Error::From(what + ": key times not ascending");
                sampler.Times.push_back(t);
            }
            SKV_TRY_ASSIGN(Flat values, ReadAccessor(m, s.output, "sampler output"));
            // A cubic key stores an in-tangent, the value and an out-tangent, so 4 keys need 12
            // values; the other modes need 4.
            const size_t per = sampler.Interpolation == SamplerInterpolation::CubicSpline ? 3 : 1;
            if ((values.Components != 3 && values.Components != 4) ||
                values.Count != times.Count * per)
                return Error::From(what + ": sampler values do not match its times");
            for (size_t i = 0; i < values.Count; ++i) {
                // Translations and scales have three components and leave w at 0.
                glm::vec4 v(0.0f);
                for (int c = 0; c < values.Components; ++c)
                    v[c] = static_cast<float>(values.Values[i * values.Components + c]);
                sampler.Values.push_back(v);
            }
            components.push_back(values.Components);
            // Times ascend, so the last one is the sampler's end, and the longest sampler sets the
            // duration: ends at 1.5 and 2 give 2.
            out.Duration = std::max(out.Duration, sampler.Times.back());
            out.Samplers.push_back(std::move(sampler));
        }
        for (const tinygltf::AnimationChannel& c : a.channels) {
            if (c.target_path == "weights") continue; // morph targets are not drawn
            AnimationChannel channel;
            if (c.sampler < 0 || static_cast<size_t>(c.sampler) >= out.Samplers.size() ||
                c.target_node < 0 || static_cast<size_t>(c.target_node) >= pkg.Nodes.size())
                return Error::From(what + ": channel names a missing sampler or node");
            channel.Sampler = c.sampler;
            channel.Node = c.target_node;
            if (c.target_path == "translation")
                channel.Path = ChannelPath::Translation;
            else if (c.target_path == "rotation")
                channel.Path = ChannelPath::Rotation;
            else if (c.target_path == "scale")
                channel.Path = ChannelPath::Scale;
            else
                return Error::From(what + ": unknown channel path \"" + c.target_path + "\"");
            // A rotation is a quaternion with 4 components, while translation and scale take 3.
            // Since samplers are already limited to 3 or 4, this one comparison covers both
            // mismatches.
            if ((channel.Path == ChannelPath::Rotation) != (components[c.sampler] == 4))
                return Error::From(what + ": channel values of the wrong size");
            out.Channels.push_back(channel);
        }
        pkg.Animations.push_back(std::move(out));
    }
    return {};
}

// {"controllers": {"<name>": {"states": [{"name", "animation", "final"}]}}}
ErrorOr<void> ReadControllers(Source& m, ModelPackage& pkg) {
    // Controllers are optional. When present, their states are resolved with FindAnimation, so
    // ReadAnimations must have run before.
    if (!m.G.extras.IsObject() || !m.G.extras.Has("controllers")) return {};
    const tinygltf::Value& all = m.G.extras.Get("controllers");
    if (!all.IsObject()) return Error::From("extras: \"controllers\" is not an object");
    for (const std::string& name : all.Keys()) {
        const tinygltf::Value& c = all.Get(name);
        const std::string what = "controller \"" + name + "\"";
        if (!c.IsObject() || !c.Has("states") || !c.Get("states").IsArray())
            return Error::From(what + " without states");
        AnimatorController out;
        out.Name = name;
        const tinygltf::Value& states = c.Get("states");
        for (size_t i = 0; i < states.ArrayLen(); ++i) {
            const tinygltf::Value& s = states.Get(static_cast<int>(i));
            if (!s.IsObject() || !s.Has("name") || !s.Get("name").IsString())
                return Error::From(what + ": a state without a name");
            AnimState state;
            state.Name = s.Get("name").Get<std::string>();
            // A state without an "animation" string plays the animation that has the state's own
            // name.
            std::string animation = state.Name;
            if (s.Has("animation") && s.Get("animation").IsString())
                animation = s.Get("animation").Get<std::string>();
            const ModelAnimation* played = pkg.FindAnimation(animation);
            if (!played)
                return Error::From(what + ": state \"" + state.Name + "\" plays no animation \"" +
                                   animation + "\"");
            // The length comes from the animation, so a state lasts until the last key of its
            // longest sampler.
            state.Length = played->Duration;
            state.Loop = false;
            // If several states are marked final, the last of them wins. If none is, the last
            // state in the list is chosen after the loop.
            if (s.Has("final") && s.Get("final").IsBool() && s.Get("final").Get<bool>())
                out.FinalState = state.Name;
            out.AnimationOfState[state.Name] = animation;
            out.States.push_back(std::move(state));
        }
        if (out.FinalState.empty() && !out.States.empty()) out.FinalState = out.States.back().Name;
        pkg.Controllers.push_back(std::move(out));
    }
    return {};
}

} // namespace

// Clamps instead of extrapolating: before the first key it returns the first value, after the last
// key the last. In between, u runs from 0 to 1 across the two surrounding keys, so keys at 1 and 3
// sampled at 1.5 give u = 0.25. Pass rotation as true for quaternion values, which need their own
// blending.
glm::vec4 AnimationSampler::Sample(float time, bool rotation) const {
    if (Times.empty()) return glm::vec4(0.0f);
    const bool cubic = Interpolation == SamplerInterpolation::CubicSpline;
    // A cubic key takes three slots with the value in the middle, so key 2 has its value at index
    // 7.
    auto value = [&](size_t key) { return Values[cubic ? key * 3 + 1 : key]; };
    if (time <= Times.front()) return value(0);
    if (time >= Times.back()) return value(Times.size() - 1);
    // The two returns above leave time between the first and last key, so the key found is neither
    // the first nor past the end, and next - 1 is valid.
    const size_t next =
        static_cast<size_t>(std::upper_bound(Times.begin(), Times.end(), time) - Times.begin());
    const size_t key = next - 1;
    const float span = Times[next] - Times[key];
    const float u = span > 0.0f ? (time - Times[key]) / span : 0.0f;
    switch (Interpolation) {
    case SamplerInterpolation::Step:
        return value(key);
    case SamplerInterpolation::CubicSpline: {
        const glm::vec4 p0 = value(key), p1 = value(next);
        // m0 is the out-tangent of the left key and m1 the in-tangent of the right one. glTF gives
        // tangents per unit of time, so they are scaled by the span.
        const glm::vec4 m0 = Values[key * 3 + 2] * span, m1 = Values[next * 3] * span;
        const float u2 = u * u, u3 = u2 * u;
        // Cubic Hermite blend. At u = 0 the result is p0 and at u = 1 it is p1; at u = 0.5 the
        // weights are 0.5 for p0 and p1, 0.125 for m0 and -0.125 for m1.
        glm::vec4 v = (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 +
                      (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
        // Blending by component leaves a quaternion off unit length, so it is normalised again. A
        // zero result has no direction and is returned unchanged.
        if (rotation && glm::length(v) > 0.0f) v = glm::normalize(v);
        return v;
    }
    case SamplerInterpolation::Linear:
    default:
        if (rotation) {
            const glm::vec4 a = value(key), b = value(next);
            // The stored order is x, y, z, w and glm's constructor takes w first, so the
            // components are reordered here and put back on return.
            const glm::quat qa(a.w, a.x, a.y, a.z), qb(b.w, b.x, b.y, b.z);
            const glm::quat q = glm::slerp(qa, qb, u);
            return {q.x, q.y, q.z, q.w};
        }
        return glm::mix(value(key), value(next), u);
    }
}

// Looks at root nodes only, so a nested node with that name is not found. If two roots share a
// name, the first wins; -1 means no match.
int ModelPackage::FindModel(std::string_view name) const {
    for (int root : Roots)
        if (Nodes[root].Name == name) return root;
    return -1;
}

bool ModelPackage::HasModel(std::string_view name) const { return FindModel(name) >= 0; }

// Returns a pointer into the package's own list, or null if no name matches. It must not be used
// after the package is gone.
const AnimatorController* ModelPackage::FindController(std::string_view name) const {
    for (const auto& c : Controllers)
        if (c.Name == name) return &c;
    return nullptr;
}

const ModelAnimation* ModelPackage::FindAnimation(std::string_view name) const {
    for (const auto& a : Animations)
        if (a.Name == name) return &a;
    return nullptr;
}

// The first controller that knows the state decides which animation it plays. If none does, the
// state name itself is tried as an animation name, so packages without controllers work too.
const ModelAnimation* ModelPackage::AnimationForState(std::string_view state) const {
    for (const auto& c : Controllers)
        if (auto it = c.AnimationOfState.find(state); it != c.AnimationOfState.end())
            return FindAnimation(it->second);
    return FindAnimation(state);
}

ErrorOr<std::shared_ptr<const ModelPackage>> LoadModelPackage(std::span<const std::uint8_t> glb) {
    if (glb.size() > kMaxModelPackageBytes) return Error::From("model package too large");
    // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk, the five
    // words copied below.
    if (glb.size() < 20) return Error::From("model package too short for glTF binary");
    // The header, before a parser spends memory on the document: magic,
    // version 2, the stated lengths inside the bytes, a JSON chunk of sane size.
    uint32_t header[5];
    std::memcpy(header, glb.data(), sizeof header);
    if (std::memcmp(glb.data(), "glTF", 4) != 0 || header[1] != 2)
        return Error::From("not a glTF 2 binary package");
    // header[2] is the total length and header[3] the length of the JSON chunk. A total of 100
    // leaves at most 80 bytes for JSON. Testing the total against 20 first keeps the subtraction
    // from wrapping.
    if (header[2] < 20 || header[2] > glb.size() || header[3] > header[2] - 20 ||
        header[3] > kMaxJsonBytes)
        return Error::From("glTF binary package with a wrong length");
    tinygltf::TinyGLTF loader;
    // The file and picture hooks must be in place before the load call, since tinygltf calls them
    // while it parses.
    loader.SetFsCallbacks({&NoFileExists, &SameFilePath, &NoReadFile, &NoWriteFile, nullptr});
    loader.SetImageLoader(&DecodeEmbeddedPicture, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    bool ok = false;
    try {
        ok = loader.LoadBinaryFromMemory(&model, &err, &warn, glb.data(),
                                         static_cast<unsigned int>(glb.size()));
    } catch (const std::exception& e) {
        // ok is still false after a throw, so exceptions end in the same error return as a failed
        // parse.
        err = e.what();
    }
    if (!ok) return Error::From("not a glTF binary package: " + (err.empty() ? warn : err));
    auto pkg = std::make_shared<ModelPackage>();
    Source source{model};
    SKV_TRY(ReadNodes(source, *pkg));
    for (const tinygltf::Mesh& mesh : model.meshes) {
        ModelMesh out;
        out.Name = mesh.name;
        for (const tinygltf::Primitive& p : mesh.primitives) {
            // A mode of -1 means it was not set, and it is treated as triangles.
            if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) continue; // lines, points
            ModelPrimitive prim;
            auto read = ReadPrimitive(source, p, prim);
            if (read.IsError())
                return Error::From("mesh \"" + mesh.name + "\": " + read.GetError().Message);
            out.Primitives.push_back(std::move(prim));
        }
        // Added even if none of its primitives were kept, so that the mesh index stored in a node
        // still points at the right entry.
        pkg->Meshes.push_back(std::move(out));
    }
    for (const tinygltf::Image& image : model.images) {
        ModelTexture texture;
        // An image that does not match its stated size becomes an empty texture instead of being
        // left out, which keeps later indices in step with the file.
        if (image.component == 4 && image.bits == 8 &&
            image.image.size() == size_t(image.width) * image.height * 4) {
            texture.Width = image.width;
            texture.Height = image.height;
            texture.Rgba = image.image;
        }
        pkg->Textures.push_back(std::move(texture));
    }
    SKV_TRY(ReadSkins(source, *pkg));
    SKV_TRY(ReadAnimations(source, *pkg));
    SKV_TRY(ReadControllers(source, *pkg));
    return std::shared_ptr<const ModelPackage>(std::move(pkg));
}

} // namespace skv
