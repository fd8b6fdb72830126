// The driver's exception family: qx::Eqx and every class derived from it.
#pragma once

#include <string>
#include <utility>

namespace qx {

// Base of every exception the driver throws: a message and a negative code.
// Thrown by value, caught by reference; copyable. Any thread may throw it;
// it holds no lock and no resource besides its message.
class Eqx {
public:
  Eqx(std::string message, int code);
  Eqx(const Eqx&) = default;
  Eqx& operator=(const Eqx&) = default;
  virtual ~Eqx();

  const std::string& GetMessage() const { return m_message; }
  int GetCode() const { return m_code; }

private:
  std::string m_message;
  int m_code;
};

// ---- errors about one component of the published tree ---------------------
class EComponent : public Eqx {
public:
  EComponent(std::string message, int code) : Eqx(std::move(message), code) {}
};

class ENotAList : public EComponent {
public:
  explicit ENotAList(const std::string& name);
};
class ENotAProperty : public EComponent {
public:
  explicit ENotAProperty(const std::string& name);
};
class ENotAMethod : public EComponent {
public:
  explicit ENotAMethod(const std::string& name);
};
class ENoReadRights : public EComponent {
public:
  explicit ENoReadRights(const std::string& name);
};
class ENoWriteRights : public EComponent {
public:
  // `extra` is appended directly after the name.
  explicit ENoWriteRights(const std::string& name, const std::string& extra = std::string());
};
class ENoModifySizeRights : public EComponent {
public:
  explicit ENoModifySizeRights(const std::string& name);
};
class EIncompatibleComponents : public EComponent {
public:
  explicit EIncompatibleComponents(const std::string& text);
};
class ENoUserAllocatedMemory : public EComponent {
public:
  explicit ENoUserAllocatedMemory(const std::string& name);
};

// Property errors: the message is stored as "EProperty: " + message.
class EProperty : public EComponent {
public:
  EProperty(const std::string& message, int code);
};
class EInvalidValue : public EProperty {
public:
  // A non-empty reason is appended as "(" + reason + ")".
  explicit EInvalidValue(const std::string& name, const std::string& reason = std::string());
};
class ETranslationTableCorrupted : public EProperty {
public:
  explicit ETranslationTableCorrupted(const std::string& name);
};
class EValIDOutOfBounds : public EProperty {
public:
  explicit EValIDOutOfBounds(const std::string& name, int low = -1, int high = -1);
};
class ETranslationTableNotDefined : public EProperty {
public:
  explicit ETranslationTableNotDefined(const std::string& name);
};
class EInvalidValueType : public EProperty {
public:
  explicit EInvalidValueType(const std::string& name);
};
class EValTooLarge : public EProperty {
public:
  explicit EValTooLarge(const std::string& name);
};
class EValTooSmall : public EProperty {
public:
  explicit EValTooSmall(const std::string& name);
};

// List errors: the message is stored as "EPropertyList: " + message.
class EPropertyList : public EComponent {
public:
  EPropertyList(const std::string& message, int code);
};
class EComponentNotFound : public EPropertyList {
public:
  // `component` is the name searched for, `listName` the list searched.
  EComponentNotFound(const std::string& component, const std::string& listName);
};
class EInvalidListID : public EPropertyList {
public:
  EInvalidListID();
};
class EComponentIDInvalid : public EPropertyList {
public:
  EComponentIDInvalid();
};
class EListEntryOccupied : public EPropertyList {
public:
  EListEntryOccupied();
};
class EComponentHasOwnerAlready : public EPropertyList {
public:
  EComponentHasOwnerAlready();
};
class EComponentAlreadyRegistered : public EPropertyList {
public:
  explicit EComponentAlreadyRegistered(const std::string& text);
};
class ECantAccessData : public EPropertyList {
public:
  explicit ECantAccessData(const std::string& text);
};

// Method errors: the message is stored as "EMethod: " + message.
class EMethod : public EComponent {
public:
  EMethod(const std::string& message, int code);
};
class EMethodPtrInvalid : public EMethod {
public:
  explicit EMethodPtrInvalid(const std::string& name);
};
class EInvalidParameterList : public EMethod {
public:
  EInvalidParameterList();
};

// ---- errors in the use of the property library itself -----------------------
class EPropertyHandling : public Eqx {
public:
  EPropertyHandling(std::string message, int code) : Eqx(std::move(message), code) {}
};
class EUnsupportedParameter : public EPropertyHandling {
public:
  EUnsupportedParameter();
};
class ESizeMismatch : public EPropertyHandling {
public:
  explicit ESizeMismatch(const std::string& name);
};
class EImplementationMissing : public EPropertyHandling {
public:
  EImplementationMissing();
};
class EInvalidInputParameter : public EPropertyHandling {
public:
  EInvalidInputParameter();
};
class EInputBufferTooSmall : public EPropertyHandling {
public:
  explicit EInputBufferTooSmall(const std::string& name);
};
class EWrongParamCount : public EPropertyHandling {
public:
  EWrongParamCount();
};
class EUnsupportedOperation : public EPropertyHandling {
public:
  explicit EUnsupportedOperation(const std::string& name);
};
class ECantSerializeData : public EPropertyHandling {
public:
  explicit ECantSerializeData(const std::string& name);
};
class EInvalidFileContent : public EPropertyHandling {
public:
  explicit EInvalidFileContent(const std::string& fileName);
};

// ---- driver core ---------------------------------------------------------------
class EDriver : public Eqx {
public:
  EDriver(std::string message, int code) : Eqx(std::move(message), code) {}
};
// Request errors; messages are stored unchanged.
class ERequest : public EDriver {
public:
  ERequest(std::string message, int code) : EDriver(std::move(message), code) {}
};
// An internal inconsistency, code -2124.
class EInternalError : public EDriver {
public:
  explicit EInternalError(std::string message, int code = -2124) : EDriver(std::move(message), code) {}
};

// ---- image buffers (-4050 to -4052) ------------------------------------------
class EBuffer : public Eqx {
public:
  EBuffer(std::string message, int code) : Eqx(std::move(message), code) {}
};
class ENoBufferAvailable : public EBuffer {
public:
  explicit ENoBufferAvailable(std::string message = "No Buffer Available") : EBuffer(std::move(message), -4050) {}
};
class EInternalMemBlock : public EBuffer {
public:
  explicit EInternalMemBlock(std::string message) : EBuffer(std::move(message), -4051) {}
};
class EMaxBufferSizeExceeded : public EBuffer {
public:
  explicit EMaxBufferSizeExceeded(std::string message) : EBuffer(std::move(message), -4052) {}
};

// ---- image layouts (-4070) -----------------------------------------------------
class EImageLayout : public Eqx {
public:
  explicit EImageLayout(std::string message) : Eqx(std::move(message), -4070) {}
};

// ---- image processing (-4000 to -4002) ---------------------------------------
class EFilter : public Eqx {
public:
  EFilter(std::string message, int code) : Eqx(std::move(message), code) {}
};
class EInvalidInputFormat : public EFilter {
public:
  explicit EInvalidInputFormat(std::string message) : EFilter(std::move(message), -4000) {}
};
class EInvalidOutputFormat : public EFilter {
public:
  explicit EInvalidOutputFormat(std::string message) : EFilter(std::move(message), -4001) {}
};
class EImageProcessing : public EFilter {
public:
  explicit EImageProcessing(std::string message) : EFilter(std::move(message), -4002) {}
};

// ---- controller-program compiler (code -1) -----------------------------------
class EqxHRTCCompiler : public Eqx {
public:
  explicit EqxHRTCCompiler(std::string message, int code = -1) : Eqx(std::move(message), code) {}
};

} // namespace qx
