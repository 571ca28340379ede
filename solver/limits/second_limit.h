// The check shared by the generator and voltage-bus limit routines: a detailed
// generator model held at one of its three limits must not reach another one.
#ifndef SECOND_LIMIT_H
#define SECOND_LIMIT_H

#include <string>

// One limit of a detailed generator model: the state letter of a bus held at
// it, its name in the reason, and whether the model has reached it now.
struct ModelLimit {
    char state;
    const char* name;
    bool reached;
};

// `regulation` is the reactive or the voltage limit, `current` the armature-current
// limit, `emf` the EMF limit; `state` is the bus's state word. When the bus is held
// at one of them (tried in that order) and has reached another (current before
// regulation before EMF), returns the reason that ends the run; else an empty text.
inline std::string secondLimitReason(int busNumber, const std::string& state, const ModelLimit& regulation,
                                     const ModelLimit& current, const ModelLimit& emf) {
    const ModelLimit* const byPriority[] = {&current, &regulation, &emf};
    for (const ModelLimit* held : {&regulation, &current, &emf}) {
        if (state.find(held->state) == std::string::npos) continue;
        for (const ModelLimit* other : byPriority)
            if (other != held && other->reached)
                return "the generator at bus " + std::to_string(busNumber) + " reached its " + other->name +
                       " limit while held at its " + held->name + " limit";
    }
    return {};
}

#endif
