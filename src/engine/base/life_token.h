// A liveness token for work that finishes later (HTTP completions, backend
// answers): the owner holds one, a completion holds its Watch() and does
// nothing once the owner is gone. Copies get their own token, since an
// instantiated copy of a component is a different owner.
#pragma once

#include <memory>

namespace skv {

class LifeToken {
public:
    LifeToken() : token_(std::make_shared<char>(0)) {}
    LifeToken(const LifeToken&) : LifeToken() {}
    LifeToken& operator=(const LifeToken&) { return *this; }
    std::weak_ptr<const void> Watch() const { return token_; }

private:
    std::shared_ptr<char> token_;
};

} // namespace skv
