# What Python's own tools see of a server object: inspect.signature() of
# every callable member, help() of the link object, the type stubs written
# at build time, the link object as a context manager, and the repr of
# records.
import ast
import inspect
import os
import pydoc

import pytest

import brivane70 as qv

NO_COMPANY = 0x8004C356


def callable_rows(type_name):
    """Rows of the member table that Python reaches as a callable: methods
    and property gets with a required parameter, first row of each name."""
    seen, rows = set(), []
    for name, kind, params, result, summary in qv._member_tables()[type_name]:
        if name.casefold() in seen:
            continue
        if kind == "method" or (kind == "get" and any(not p[3] for p in params)):
            seen.add(name.casefold())
            rows.append((name, params, summary))
    return rows


OBJECTS = {
    "Enlace": qv.Enlace,
    "StrBuilder": lambda: qv.CreateObject("Brivane70.StrBuilder"),
    "Collection": qv.Collection,
}


@pytest.mark.parametrize("type_name", sorted(OBJECTS))
def test_signature_of_every_member(type_name):
    obj = OBJECTS[type_name]()
    rows = callable_rows(type_name)
    assert rows
    for name, params, _ in rows:
        sig = inspect.signature(getattr(obj, name))
        got = [(p.name, p.default) for p in sig.parameters.values()]
        want = [(p[0], (p[4] if p[3] else inspect.Parameter.empty)) for p in params]
        assert len(got) == len(want), name
        for (gn, gd), (wn, wd) in zip(got, want):
            assert gn == wn, name
            assert gd is wd or gd == wd, (name, gn, gd, wd)
        for p in sig.parameters.values():
            assert p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD


def test_signature_names_defaults_and_binding():
    e = qv.Enlace()
    sig = inspect.signature(e.LeerPlanEx)
    assert [(p.name, p.default) for p in sig.parameters.values()] == [
        ("FI", inspect.Parameter.empty), ("Cuenta", inspect.Parameter.empty), ("Nivel", ""),
        ("titulo", ""), ("HastaCuenta", ""), ("Siguiente_1_Anterior_2", 0)]
    assert sig.parameters["Cuenta"].annotation is str
    assert sig.return_annotation is bool
    # FI is by reference: a ByRef is welcome there.
    assert "ByRef" in str(sig.parameters["FI"].annotation)
    bound = sig.bind(qv.ByRef(1), "430", Siguiente_1_Anterior_2=2)
    assert bound.arguments["Cuenta"] == "430"
    with pytest.raises(TypeError):
        sig.bind()  # the required parameters are required
    with pytest.raises(TypeError):
        sig.bind(1, "430", Siguiente=1)  # a name the member does not have
    # A member that returns nothing says so.
    assert inspect.signature(e.CerrarEmpresa).return_annotation is None


def test_missing_stands_for_a_left_out_argument(tmp_path):
    # MISSING is what inspect shows for an optional parameter without a
    # default of its own, and passing it is leaving the argument out.
    rows = [name for t in OBJECTS for name, params, _ in callable_rows(t)
            if any(p[3] and p[4] is qv.MISSING for p in params)]
    assert rows, "no member has an optional parameter without a default"
    assert repr(qv.MISSING) == "MISSING" and not qv.MISSING
    e = qv.Enlace()
    assert e.PLAN(None) is None  # None is a value (empty) ...
    with pytest.raises(qv.AutomationError) as err:
        e.PLAN(qv.MISSING)  # ... MISSING is no argument at all
    assert err.value.number == 449
    # An optional argument given as MISSING takes its default.
    qv.install(str(tmp_path / "programa"), str(tmp_path / "datos"))
    p = qv.ByRef("/C /A:26 /Z:2")
    e.AbrirEmpresa("Ausente", p)
    e.AbrirEmpresa(p.value, "")
    assert e.LeerPlan("43*")
    codes = [e.PLAN(i).Cuenta for i in range(1, e.ContadorPlan + 1)]
    assert codes
    assert e.LeerPlan("43*", qv.MISSING, titulo=qv.MISSING)
    assert [e.PLAN(i).Cuenta for i in range(1, e.ContadorPlan + 1)] == codes


def test_help_lists_the_members_with_what_they_do():
    text = pydoc.render_doc(qv.Enlace, renderer=pydoc.plaintext)
    for name, params, summary in callable_rows("Enlace"):
        assert name + "(" in text, name
        assert summary in text, name
    assert "with brivane70.Enlace() as e:" in text
    # Properties are listed too, with their access.
    assert "Fecha (property)" in text
    assert "VERSION(" in text


def test_the_link_object_is_a_context_manager(tmp_path):
    qv.install(str(tmp_path / "programa"), str(tmp_path / "datos"))
    p = qv.ByRef("/C /A:26 /Z:2")
    with qv.Enlace() as e:
        e.AbrirEmpresa("Contexto", p)
        e.AbrirEmpresa(p.value, "")
        assert e.LeerPlan("43*")  # the company is open inside the block
    with pytest.raises(qv.AutomationError) as err:
        e.LeerPlan("43*")
    assert err.value.number == NO_COMPANY  # closed on the way out

    # Closed on the way out of a block that raised, and the block's own
    # exception is the one that arrives.
    with pytest.raises(KeyError):
        with qv.Enlace() as e2:
            e2.AbrirEmpresa(p.value, "")
            assert e2.LeerPlan("43*")
            raise KeyError("from the block")
    with pytest.raises(qv.AutomationError) as err:
        e2.LeerPlan("43*")
    assert err.value.number == NO_COMPANY

    # Only a link object is one.
    with pytest.raises(TypeError):
        with qv.Collection():
            pass


RECORD_KEYS = [
    ("PlanClass", {"Cuenta": "4300001", "titulo": "Clientes", "Nivel": "5"},
     "<brivane70.PlanClass Cuenta='4300001' titulo='Clientes' Nivel='5'>"),
    ("ApunteClass", {"Cuenta": "5720001", "TIPO": 2, "Importe": 12.5, "Diario": "1"},
     "<brivane70.ApunteClass Cuenta='5720001' TIPO=2 Importe=12.5 Diario='1'>"),
    ("FechaAsto", {"Fecha": "260115", "Asiento": "000002"},
     "<brivane70.FechaAsto Fecha='260115' Asiento='000002'>"),
    ("DebeClass", {"Importe": -3.0}, "<brivane70.DebeClass Importe=-3.0>"),
]


@pytest.mark.parametrize("name,values,expected", RECORD_KEYS, ids=[r[0] for r in RECORD_KEYS])
def test_records_show_their_key_fields(name, values, expected):
    r = qv.CreateObject("Brivane70." + name)
    for k, v in values.items():
        setattr(r, k, v)
    assert repr(r) == expected


def test_every_record_class_shows_a_key_field():
    for name, rows in qv._member_tables().items():
        if name in ("Enlace", "StrBuilder", "Collection"):
            continue
        text = repr(qv.CreateObject("Brivane70." + name))
        assert text.startswith("<brivane70." + name + " ") and "=" in text, text


def stub_classes(module):
    path = os.path.join(os.path.dirname(module.__file__), module.__name__ + ".pyi")
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def test_stubs_follow_the_member_tables():
    classes = stub_classes(qv)
    for type_name, stub_name in (("Enlace", "EnlaceObject"), ("StrBuilder", "StrBuilderObject"),
                                 ("Collection", "CollectionObject")):
        defs = {n.name: n for n in classes[stub_name].body if isinstance(n, ast.FunctionDef)}
        for name, params, summary in callable_rows(type_name):
            if not name.isidentifier():
                continue
            fn = defs[name]
            args = [a.arg for a in fn.args.args][1:]
            assert args == [p[0] for p in params], name
            assert len(fn.args.defaults) == sum(1 for p in params if p[3]), name
            assert ast.get_docstring(fn) == summary, name
    # Properties: the link object's Fecha reads and writes a text.
    enlace = classes["EnlaceObject"]
    fecha = [n for n in enlace.body if isinstance(n, ast.AnnAssign) and n.target.id == "Fecha"]
    assert fecha and ast.unparse(fecha[0].annotation) == "str"
    # Every record class has its typed class.
    for name in qv._member_tables():
        assert name in classes or name + "Object" in classes, name


def test_stubs_of_the_web_module():
    import brivane70web
    classes = stub_classes(brivane70web)
    assert "EnlaceObject" in classes and "PlanClass" in classes
