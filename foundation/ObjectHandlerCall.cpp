// Method naming, the instance check and the argument checks of handler stubs.
#include "foundation/ObjectHandlerCall.h"

namespace qx {

// Builds method names and screens what reaches a handler stub. InstanceObject gives the trampoline
// its object, the argument checks return 0 or a negative result, and ReportHandlerException turns
// an escaped exception into a log line and a code. The checks log only when given both a writer
// and a name.
std::string MethodName(const std::string& name, const std::string& signature) { return name + "@" + signature; }

// Takes a full name or a bare signature: "ImageRequestWaitFor@iii" leaves "iii" and gives 2, "v"
// gives 0.
int SignatureParameterCount(const std::string& signature) {
  const std::size_t at = signature.rfind('@');
  const std::string letters = at == std::string::npos ? signature : signature.substr(at + 1);
  if (letters.size() <= 1) return 0;
  return static_cast<int>(letters.size() - 1);
}

// Reads record 0 only. The pointer comes back untyped, so the caller must know the class to cast
// to.
void* InstanceObject(const ValueRecord* instance, int instanceCount) {
  if (instance == nullptr || instanceCount <= 0) return nullptr;
  if (instance[0].type != vtPointer) return nullptr;
  return instance[0].v.p;
}

namespace {
int MissingArguments(LogMsgWriter* writer, const char* where) {
  if (writer != nullptr && where != nullptr) writer->writeError("%s: ERROR!!! Pointer to input parameter invalid.\n", where);
  return hrMissingArgument;
}
int WrongCount(LogMsgWriter* writer, const char* where, int got, int needed) {
  if (writer != nullptr && where != nullptr)
    writer->writeError("%s: ERROR!!! Too few parameters(got %d, need %d).\n", where, got, needed);
  return hrTooFewArguments;
}
} // namespace

int CheckArguments(const ValueRecord* args, int argCount, int needed, LogMsgWriter* writer, const char* where) {
  // A stub that needs nothing accepts even a null list; surplus arguments pass as well.
  if (needed <= 0) return 0;
  if (args == nullptr) return MissingArguments(writer, where);
  if (argCount < needed) return WrongCount(writer, where, argCount, needed);
  return 0;
}

int CheckExactArguments(const ValueRecord* args, int argCount, int needed, LogMsgWriter* writer, const char* where) {
  if (args == nullptr && needed > 0) return MissingArguments(writer, where);
  // Here a surplus is refused too, with the same result as a shortage.
  if (argCount != needed) return WrongCount(writer, where, argCount, needed);
  return 0;
}

// Reads v.s without testing the record's type, so the caller must know that it holds a string.
int CheckStringArgument(const ValueRecord& arg) {
  return (arg.v.s == nullptr || arg.v.s[0] == '\0') ? hrMissingArgument : 0;
}

int ReportHandlerException(LogMsgWriter* writer, const char* message, int code) {
  // `code` appears only in the log line; the result is the same for each exception.
  if (writer != nullptr) writer->writeError("%s: Exception: %s(%d)\n", "qx::ObjectHandlerCall", message, code);
  return hrUnexpectedException;
}

} // namespace qx
