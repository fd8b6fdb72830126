// Messages and codes of the driver's exception family.
#include "foundation/Eqx.h"

#include <cstdio>

namespace qx {

// Builds the text and the fixed negative code of each exception, so that a throw site supplies
// only a name or a short detail. A constructor here composes its message and hands it up through
// its group's base class to this one, which stores both. The property, list and method groups put
// their own prefix in front on the way, while the other groups pass the text on unchanged. Codes
// are not grouped by base class, so a handler should select a group by its type and not by a range
// of codes.
Eqx::Eqx(std::string message, int code) : m_message(std::move(message)), m_code(code) {}
// Defined out of line as the first virtual function that is not inline, which lets common ABIs
// emit the class's vtable in this one file.
Eqx::~Eqx() = default;

ENotAList::ENotAList(const std::string& name)
    : EComponent("Component " + name + " is not a list. Unable to perform list operation.", -2000) {}
ENotAProperty::ENotAProperty(const std::string& name)
    : EComponent("Component " + name + " is not a property. Unable to perform property operation.", -2001) {}
ENotAMethod::ENotAMethod(const std::string& name)
    : EComponent("Component " + name + " is not a method. Unable to perform function call operation.", -2002) {}
ENoReadRights::ENoReadRights(const std::string& name) : EComponent("No read rights for component " + name, -2003) {}
// The extra text follows the name without a separator, so a caller that wants a space or bracket
// must include it.
ENoWriteRights::ENoWriteRights(const std::string& name, const std::string& extra)
    : EComponent("No write rights for component " + name + extra, -2004) {}
ENoModifySizeRights::ENoModifySizeRights(const std::string& name)
    : EComponent("Component " + name + " size is fixed and therefore can't be modified", -2005) {}
// The caller's text is the whole message; nothing is added to it.
EIncompatibleComponents::EIncompatibleComponents(const std::string& text) : EComponent(text, -2006) {}
ENoUserAllocatedMemory::ENoUserAllocatedMemory(const std::string& name)
    : EComponent("Component " + name + " hasn't the cfUserAllocatedMemory flag set", -2007) {}

// Adds the prefix for the whole group, so derived constructors pass their text without it; adding
// it there too would double it.
EProperty::EProperty(const std::string& message, int code) : EComponent("EProperty: " + message, code) {}
// The name "Gain" with the reason "too high" gives "EProperty: Invalid value for property Gain(too
// high)". An empty reason leaves out the brackets as well.
EInvalidValue::EInvalidValue(const std::string& name, const std::string& reason)
    : EProperty("Invalid value for property " + name + (reason.empty() ? std::string() : "(" + reason + ")"), -2012) {}
ETranslationTableCorrupted::ETranslationTableCorrupted(const std::string& name)
    : EProperty(name + ": Translation table corrupted", -2013) {}

static std::string FormatValIDRange(int low, int high, const std::string& name) {
  // The longest result fits: 34 fixed characters, the 3 of " - " and two 32-bit numbers of up to
  // 11 characters make 59, or 60 with the terminator. The name is appended outside the buffer, so
  // its length does not matter.
  char head[64];
  std::snprintf(head, sizeof(head), "Val ID range (%d - %d) out of bounds for ", low, high);
  return head + name;
}
// A free function formats the text because it is needed before the base class exists. With the
// default limits the message shows the range as (-1 - -1).
EValIDOutOfBounds::EValIDOutOfBounds(const std::string& name, int low, int high)
    : EProperty(FormatValIDRange(low, high, name), -2014) {}
ETranslationTableNotDefined::ETranslationTableNotDefined(const std::string& name)
    : EProperty("Translation table hasn't been defined for property " + name, -2015) {}
EInvalidValueType::EInvalidValueType(const std::string& name)
    : EProperty("Property " + name + " does not support this value type", -2016) {}
// The message is just the prefix and the given text, "EProperty: Gain" for "Gain"; only the type
// and the code tell too large from too small.
EValTooLarge::EValTooLarge(const std::string& name) : EProperty(name, -2017) {}
EValTooSmall::EValTooSmall(const std::string& name) : EProperty(name, -2018) {}

// Same scheme as EProperty: the prefix is added once here for the whole list group.
EPropertyList::EPropertyList(const std::string& message, int code) : EComponent("EPropertyList: " + message, code) {}
// Both arguments are strings, so swapping them compiles but reverses the meaning of the message.
EComponentNotFound::EComponentNotFound(const std::string& component, const std::string& listName)
    : EPropertyList("Component " + component + " is no member of list " + listName, -2019) {}
EInvalidListID::EInvalidListID() : EPropertyList("Invalid proplist ID", -2020) {}
EComponentIDInvalid::EComponentIDInvalid() : EPropertyList("Invalid component ID", -2021) {}
EListEntryOccupied::EListEntryOccupied() : EPropertyList("List entry occupied already", -2022) {}
EComponentHasOwnerAlready::EComponentHasOwnerAlready()
    : EPropertyList("This component alread has another owner. Cannot get ownership", -2023) {}
EComponentAlreadyRegistered::EComponentAlreadyRegistered(const std::string& text)
    : EPropertyList("A component with the name " + text + " is already registered in this list", -2024) {}
ECantAccessData::ECantAccessData(const std::string& text) : EPropertyList("Can't access data '" + text + "'", -2025) {}

// Prefixes the method group's messages; a handler for EComponent catches these along with the
// property and list errors.
EMethod::EMethod(const std::string& message, int code) : EComponent("EMethod: " + message, code) {}
EMethodPtrInvalid::EMethodPtrInvalid(const std::string& name)
    : EMethod("The function pointer for Method " + name + " is invalid", -2026) {}
EInvalidParameterList::EInvalidParameterList() : EMethod("The functions parameter list is invalid", -2027) {}

// From here on the classes derive from EPropertyHandling, which is not an EComponent, so a handler
// for EComponent does not catch them. Their messages carry no prefix.
EUnsupportedParameter::EUnsupportedParameter() : EPropertyHandling("Unsupported parameter", -2008) {}
ESizeMismatch::ESizeMismatch(const std::string& name)
    : EPropertyHandling("size mismatch during query of values for " + name, -2009) {}
EImplementationMissing::EImplementationMissing()
    : EPropertyHandling("This feature hasn't been implemented so far", -2010) {}
EInvalidInputParameter::EInvalidInputParameter()
    : EPropertyHandling("One or more of the input parameters are invalid ( NULL-pointers? )", -2029) {}
EInputBufferTooSmall::EInputBufferTooSmall(const std::string& name)
    : EPropertyHandling(
          "The user supplied input buffer was too small for the result while accessing component " + name, -2031) {}
EWrongParamCount::EWrongParamCount() : EPropertyHandling("Wrong parameter count", -2032) {}
EUnsupportedOperation::EUnsupportedOperation(const std::string& name)
    : EPropertyHandling("The component " + name + " does not support this operation", -2033) {}
ECantSerializeData::ECantSerializeData(const std::string& name)
    : EPropertyHandling("No serialize rights for list '" + name + "'", -2034) {}
EInvalidFileContent::EInvalidFileContent(const std::string& fileName)
    : EPropertyHandling("The file " + fileName + " doesn't contain valid data for this operation", -2035) {}

} // namespace qx
