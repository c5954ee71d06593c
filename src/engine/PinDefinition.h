#pragma once

#include <string>
#include <vector>

// How the editor lets the user give a value on the node itself, in place of a link. The editor
// reads this from the definition and knows no node type by name.
enum class PinEditor
{
    None,     // only a link gives the value
    Text,     // a text box
    Number,   // a number field; whole numbers only on an "integer" pin
    CheckBox, // "true" or "false"
    Choice,   // one of the pin's choices
    Button,   // an execution output that a button on the node fires
    Schedule, // a cron expression; the node's information shows when it next fires
};

// One entry of a choice: the value stored in the node's property and the text shown for it.
struct PinChoice
{
    std::string value;
    std::string label;
};

// One pin of a node type. The type is a free-text name ("string", "number", "execution", ...);
// the engine attaches no behaviour to it, only the editor and the plugin interface do. A secret
// pin's value (an API key, a password) is kept out of logs, execution records and the outputs
// saved with the flow, like a value under a secret-looking name.
//
// The members after `secret` tell the editor how to edit the value on the node: the property it
// is stored in, its default, the choices offered, a caption and the field's hidden id (the node id
// is appended). A definition's options are declared the same way: settings kept in the node's own
// properties that are never linked.
struct PinDefinition
{
    std::string name;
    std::string type;
    bool secret = false;
    PinEditor editor = PinEditor::None;
    std::string property{};
    std::string defaultValue{};
    std::vector<PinChoice> choices{};
    std::string label{};
    std::string fieldId{};
    bool labelLeft = false; // an output whose label stands at the node's left edge

    // The node property an editor of this pin or option writes: `property`, else the name.
    const std::string& PropertyKey() const { return property.empty() ? name : property; }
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
