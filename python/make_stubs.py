"""Writes the type stubs (.pyi) of a built module from its member tables.

    make_stubs.py MODULE OUTPUT.pyi

Run at build time with the freshly built module on PYTHONPATH, so the stubs
list exactly the members, parameters, defaults and types that the module's
member tables hold. The objects a client gets back are all of one runtime
class, Dispatch; the stubs give each server class its own typed class
(EnlaceObject, StrBuilderObject, PlanClass ...), marked type_check_only
because it exists only for the type checker and the editor.
"""

import importlib
import keyword
import sys

PARAM_TYPES = {
    "String": "str", "Boolean": "bool", "Byte": "int", "Integer": "int", "Long": "int",
    "Single": "float", "Double": "float", "Variant": "Any", "Object": "Dispatch | None",
}
RESULT_TYPES = dict(PARAM_TYPES, Object="Any", Variant="Any", Empty="None")

# What the module's own functions take and give; the member tables describe
# only the server's classes.
HEADER = '''"""Type stubs of {module}, generated from its member tables at build time."""
import os
from typing import Any, Final, Iterator, TypeVar, type_check_only

_Self = TypeVar("_Self", bound="_DispatchBase")

__version__: str

class AutomationError(Exception):
    number: int
    source: str
    description: str
    def __init__(self, number: int = 0, source: str = "", description: str = "") -> None: ...

class AutomationAttributeError(AutomationError, AttributeError): ...

class MissingArgument:
    """The type of MISSING, a left-out argument."""

MISSING: Final[MissingArgument]

class ByRef:
    """A by-reference argument: after the call .value holds what the server wrote."""
    value: Any
    def __init__(self, value: Any = None) -> None: ...

class Member:
    """A member of a server object, bound to it."""
    def __call__(self, *args: Any, **kwargs: Any) -> Any: ...

class Message:
    """One message box of the server."""
    @property
    def text(self) -> str: ...
    @property
    def icon(self) -> int: ...
    @property
    def title(self) -> str: ...

class _DispatchBase:
    def get(self, name: str, *args: Any, **kwargs: Any) -> Any: ...
    def let(self, name: str, *args: Any, **kwargs: Any) -> None: ...
    def call(self, name: str, *args: Any, **kwargs: Any) -> Any: ...
    def __iter__(self) -> Iterator[Any]: ...
    def __len__(self) -> int: ...
    def __enter__(self: _Self) -> _Self: ...
    def __exit__(self, *exc: object) -> bool: ...

class Dispatch(_DispatchBase):
    """A server object bound late by name (the runtime class of every object)."""
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...
'''

FUNCTIONS = '''
def Enlace() -> EnlaceObject:
    """A new link object (lists the local companies); a context manager."""
def Collection() -> CollectionObject:
    """A new empty collection."""
def CreateObject(progid: str) -> Any:
    """A new object of a registered class ("Brivane70.PlanClass")."""
def messages() -> list[Message]:
    """The message log: every message box shown so far, oldest first."""
def clear_messages() -> None:
    """Empties the message log."""
def GuardarAjuste(name: Any, value: Any, section: Any = "Settings", application: Any = "Quirvana") -> None:
    """Writes a value of the settings store."""
def LeerAjuste(name: Any, section: Any = "Settings", default: Any = "", application: Any = "Quirvana") -> str | bool:
    """Reads a value of the settings store."""
def install(program_dir: str | os.PathLike[str], data_dir: str | os.PathLike[str]) -> None:
    """Lays down the reference installation and stores its settings."""
def _member_tables() -> dict[str, list[Any]]: ...
'''

# The stub class of each server class whose name is not already a class
# name of its own (the record classes keep theirs: PlanClass, FechaAsto).
STUB_CLASS = {"Enlace": "EnlaceObject", "Collection": "CollectionObject",
              "StrBuilder": "StrBuilderObject"}


def usable(name):
    return name.isidentifier() and not keyword.iskeyword(name)


def default_text(value, missing):
    if value is missing:
        return "..."
    if isinstance(value, (str, int, float, bool)) or value is None:
        return repr(value)
    return "..."


def param_text(param, missing):
    name, vtype, by_ref, optional, default = param
    t = PARAM_TYPES.get(vtype, "Any")
    if by_ref and t != "Any":
        t += " | ByRef"
    text = f"{name}: {t}"
    if optional:
        text += " = " + default_text(default, missing)
    return text


def docstring(summary, indent):
    summary = summary.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    return f'{indent}"""{summary}"""' if summary else f"{indent}..."


def class_text(type_name, rows, missing):
    # One stub member per name: a method, a property get with required
    # parameters (a callable in Python), or a property (its value).
    by_name = {}
    for name, kind, params, result, summary in rows:
        entry = by_name.setdefault(name.casefold(), {"name": name, "kinds": {}})
        entry["kinds"].setdefault(kind, (params, result, summary))
    lines = ["@type_check_only", f"class {STUB_CLASS.get(type_name, type_name)}(_DispatchBase):"]
    for entry in by_name.values():
        name, kinds = entry["name"], entry["kinds"]
        if not usable(name):
            continue  # reachable through get(), let() and call()
        main = kinds.get("method") or kinds.get("get")
        if main is None:
            continue  # write-only: through let()
        params, result, summary = main
        if "method" in kinds or any(not p[3] for p in params):
            args = ", ".join(["self"] + [param_text(p, missing) for p in params])
            lines.append(f"    def {name}({args}) -> {RESULT_TYPES.get(result, 'Any')}:")
            lines.append(docstring(summary, "        "))
        elif "let" in kinds or "set" in kinds:
            lines.append(f"    {name}: {RESULT_TYPES.get(result, 'Any')}")
            lines.append(docstring(summary, "    "))
        else:
            lines.append("    @property")
            lines.append(f"    def {name}(self) -> {RESULT_TYPES.get(result, 'Any')}:")
            lines.append(docstring(summary, "        "))
    if len(lines) == 2:
        lines.append("    ...")
    return "\n".join(lines) + "\n"


def stubs(module):
    missing = module.MISSING
    out = [HEADER.format(module=module.__name__)]
    for type_name, rows in module._member_tables().items():
        out.append(class_text(type_name, rows, missing))
    out.append(FUNCTIONS)
    return "\n".join(out)


def main():
    module_name, output = sys.argv[1], sys.argv[2]
    text = stubs(importlib.import_module(module_name))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
