// Fuzzes model packages (glTF binary from the package host): nothing may
// crash; a package that loads can be instantiated, posed at any time and
// skinned, every index it hands out lying inside its vertices.
#include "engine/model3d/model_package.h"
#include "engine/anim/animator.h"
#include "engine/model3d/model_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto loaded = skv::LoadModelPackage({data, size});
    if (loaded.IsError()) return 0;
    const auto& pkg = loaded.Value();
    skv::Scene scene("Fuzz");
    for (int root : pkg->Roots) {
        skv::GameObject* model = skv::InstantiateModel(scene, pkg, pkg->Nodes[root].Name,
                                                       {0, 0, -5}, glm::quat(1, 0, 0, 0));
        if (!model) std::abort(); // every root is a model
        auto& animator = model->AddComponent<skv::Animator>();
        for (const auto& controller : pkg->Controllers)
            for (const auto& state : controller.States) animator.States.push_back(state);
        for (const auto& animation : pkg->Animations)
            animator.States.push_back({animation.Name, animation.Duration, false, ""});
        auto* renderer = model->GetComponent<skv::ModelRenderer>();
        std::vector<glm::vec3> positions, normals;
        for (const auto& state : animator.States)
            for (float t : {0.0f, 0.37f, 1.0f}) {
                animator.Play(state.Name, 0, t);
                renderer->Pose();
                for (const auto& draw : renderer->Draws()) {
                    skv::ModelRenderer::WorldVertices(draw, positions, normals);
                    for (uint32_t index : draw.Primitive->Indices)
                        if (index >= positions.size()) std::abort();
                }
            }
    }
    return 0;
}
