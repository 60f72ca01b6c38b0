#pragma once
// Script-facing signatures of bound members, for the API reference (docs/API.md, written by
// scripts/apidoc from `quarn run --api-dump`). Each member keeps a pointer to one of these writers; they
// run only when the signatures are dumped, so they cost the binding call path nothing.
//
// Type names: number, boolean, string, void, any, object, ArrayBuffer, Array<E>, Record<string, V>,
// optional<E>, function(A...) => R, the script class name of a bound class (resolved in the running
// machine) with its native type in braces ("Color{gfx::Color}"), "number (Enum)" for an enumeration, and
// "native T" for a native type without a script class.
// Included by Kit.h after the descriptors.
#include <string>

namespace qn {
class ArrayBuffer;
namespace kit {

// The native name of T without the engine's own namespace prefixes (gfx::Format, not qn::gfx::Format).
std::string nativeTypeName(const char* mangled);

template <typename T>
void writeScriptType(std::string& out);

template <typename Tuple>
struct WriteTypes;
template <typename... A>
struct WriteTypes<std::tuple<A...>> {
  static void write(std::string& out) {
    bool first = true;
    ((out += first ? "" : ", ", first = false, writeScriptType<A>(out)), ...);
  }
};

// A module's argument type that stands for another script type names it `ScriptType`.
template <typename T, typename = void>
struct HasScriptType : std::false_type {};
template <typename T>
struct HasScriptType<T, std::void_t<typename T::ScriptType>> : std::true_type {};

template <typename T>
struct IsFunctionObject : std::false_type {};
template <typename R, typename... A>
struct IsFunctionObject<std::function<R(A...)>> : std::true_type {
  static void write(std::string& out) {
    out += "function(";
    WriteTypes<std::tuple<A...>>::write(out);
    out += ") => ";
    writeScriptType<R>(out);
  }
};

template <typename T>
void writeScriptType(std::string& out) {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_void_v<U>) {
    out += "void";
  } else if constexpr (std::is_same_v<U, bool>) {
    out += "boolean";
  } else if constexpr (std::is_enum_v<U>) {
    out += "number (" + nativeTypeName(typeid(U).name()) + ")";
  } else if constexpr (std::is_arithmetic_v<U>) {
    out += "number";
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, const char*> ||
                       std::is_same_v<U, char*>) {
    out += "string";
  } else if constexpr (std::is_same_v<U, se::Value>) {
    out += "any";
  } else if constexpr (std::is_same_v<U, se::Object*> || std::is_same_v<U, const se::Object*>) {
    out += "object";
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    out += "null";
  } else if constexpr (IsPresent<U>::value || IsAnyNumber<U>::value) {
    writeScriptType<decltype(U::value)>(out);
  } else if constexpr (IsOptional<U>::value) {
    out += "optional<";
    writeScriptType<typename U::value_type>(out);
    out += ">";
  } else if constexpr (IsVector<U>::value || IsFixedArray<U>::value) {
    out += "Array<";
    writeScriptType<typename U::value_type>(out);
    out += ">";
  } else if constexpr (IsDataArray<U>::value || IsDataPointer<U>::value) {
    out += "ArrayBuffer | TypedArray";
  } else if constexpr (IsStringMap<U>::value) {
    out += "Record<string, ";
    writeScriptType<typename U::mapped_type>(out);
    out += ">";
  } else if constexpr (IsFunctionObject<U>::value) {
    IsFunctionObject<U>::write(out);
  } else if constexpr (IsIntrusive<U>::value || IsSharedPtr<U>::value) {
    writeScriptType<typename U::element_type>(out);
  } else if constexpr (IsBorrowed<U>::value) {
    writeScriptType<decltype(std::declval<U>().p)>(out);
  } else if constexpr (HasScriptType<U>::value) {
    writeScriptType<typename U::ScriptType>(out);
  } else if constexpr (std::is_pointer_v<U>) {
    using E = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<E, qn::ArrayBuffer>) {
      out += "ArrayBuffer";
    } else if constexpr (std::is_class_v<E>) {
      writeScriptType<E>(out);
    } else {
      out += "native " + nativeTypeName(typeid(U).name());
    }
  } else if constexpr (std::is_class_v<U>) {
    se::Class* cls = classOf<U>();
    if (cls != nullptr) {
      // The native type follows in braces: script names repeat across namespaces (jsb.Color, gfx.Color).
      out += cls->getName() + "{" + nativeTypeName(typeid(U).name()) + "}";
    } else {
      out += "native " + nativeTypeName(typeid(U).name());
    }
  } else {
    out += "native " + nativeTypeName(typeid(U).name());
  }
}

template <typename F, bool IsMethod>
void writeParams(std::string& out) {
  out += "(";
  if constexpr (!std::is_same_v<F, std::nullptr_t>) {
    if constexpr (IsMethod) {
      WriteTypes<typename MethodShape<F>::Params>::write(out);
    } else {
      WriteTypes<typename Callable<F>::Args>::write(out);
    }
  }
  out += ")";
}

template <typename D>
struct SignatureOf;
template <typename F>
struct SignatureOf<Method<F>> {
  static void write(const Method<F>&, std::string& out) {
    writeParams<F, true>(out);
    out += " => ";
    writeScriptType<typename Callable<F>::Ret>(out);
  }
};
template <typename F>
struct SignatureOf<Static<F>> {
  static void write(const Static<F>&, std::string& out) {
    writeParams<F, false>(out);
    out += " => ";
    writeScriptType<typename Callable<F>::Ret>(out);
  }
};
template <typename MP>
struct SignatureOf<Field<MP>> {
  static void write(const Field<MP>&, std::string& out) { writeScriptType<typename MemberOwner<MP>::field>(out); }
};
template <typename G, typename S>
struct SignatureOf<Accessor<G, S>> {
  static void write(const Accessor<G, S>&, std::string& out) {
    if constexpr (!std::is_same_v<G, std::nullptr_t>) {
      writeScriptType<typename Callable<G>::Ret>(out);
    } else if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      using P = typename MethodShape<S>::Params;
      if constexpr (std::tuple_size_v<P> >= 1) writeScriptType<std::tuple_element_t<0, P>>(out);
    }
  }
};
template <typename T, typename F>
struct SignatureOf<Ctor<T, F>> {
  static void write(const Ctor<T, F>&, std::string& out) { writeParams<F, false>(out); }
};

// The writer of one descriptor, and of an overload family's candidates (joined by " || ").
template <const auto& D>
void signatureOf(std::string& out) {
  SignatureOf<std::remove_cv_t<std::remove_reference_t<decltype(D)>>>::write(D, out);
}
template <const auto&... Cs>
void familySignature(std::string& out) {
  bool first = true;
  ((out += first ? "" : " || ", first = false, signatureOf<Cs>(out)), ...);
}

// A record's "copy": a new record of its own class.
template <typename T>
void copySignature(std::string& out) {
  out += "() => ";
  writeScriptType<T>(out);
}

}  // namespace kit
}  // namespace qn
