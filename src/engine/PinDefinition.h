#pragma once

#include <string>

// One pin of a node type. The type is a free-text name ("string", "number", "execution", ...);
// the engine attaches no behaviour to it, only the editor and the plugin interface do. A secret
// pin's value (an API key, a password) is kept out of logs, execution records and the outputs
// saved with the flow, like a value under a secret-looking name.
struct PinDefinition
{
    std::string name;
    std::string type;
    bool secret = false;
};

// The type of every execution pin.
inline constexpr char kExecutionPinType[] = "execution";

// The execution pins node types share: "In" and "Out" for a step, "Continue" and "Do" for loops
// and nodes that go on at once, "Success" and "Failed" for nodes that finish later, "Trigger"
// for the events a run begins at.
inline const PinDefinition kExecIn{"In", kExecutionPinType};
inline const PinDefinition kExecOut{"Out", kExecutionPinType};
inline const PinDefinition kExecContinue{"Continue", kExecutionPinType};
inline const PinDefinition kExecDo{"Do", kExecutionPinType};
inline const PinDefinition kExecSuccess{"Success", kExecutionPinType};
inline const PinDefinition kExecFailed{"Failed", kExecutionPinType};
inline const PinDefinition kExecTrigger{"Trigger", kExecutionPinType};
