# Late binding by name through the Dispatch proxy: attribute access,
# generic get/let/call, keyword arguments, by-reference arguments, errors,
# collections.
import pickle

import pytest

import brivane70 as qv


def test_members_by_name_ignoring_case_not_accents():
    r = qv.CreateObject("Brivane70.ApunteClass")
    r.Descripción = "Cobro"
    assert r.DESCRIPCIÓN == "Cobro"
    assert r.descripción == "Cobro"
    assert r.get("descripción") == "Cobro"
    assert not hasattr(r, "Descripcion")  # accents are significant
    r.cuenta = "5720001"
    assert r.Cuenta == "5720001"


def test_unknown_member_is_automation_and_attribute_error():
    p = qv.CreateObject("Brivane70.PlanClass")
    assert not hasattr(p, "NoExiste")
    assert getattr(p, "NoExiste", "fallback") == "fallback"
    with pytest.raises(AttributeError) as err:
        p.NoExiste
    e = err.value
    assert isinstance(e, qv.AutomationError)
    assert isinstance(e, qv.AutomationAttributeError)
    assert e.number == 438
    assert "NoExiste" in e.description
    assert str(e) == e.description
    with pytest.raises(qv.AutomationAttributeError) as err:
        p.NoExiste = 1
    assert err.value.number == 438
    # Reached generically it is an AutomationError, not an AttributeError.
    # An unknown member fails as such whatever its arguments.
    for reach in (lambda: p.get("NoExiste"), lambda: p.call("NoExiste"),
                  lambda: p.let("NoExiste", 1), lambda: p.call("NoExiste", "✓", Nada=1)):
        with pytest.raises(qv.AutomationError) as err:
            reach()
        assert err.value.number == 438
        assert not isinstance(err.value, AttributeError)


def test_python_protocol_names_never_reach_the_server():
    p = qv.CreateObject("Brivane70.PlanClass")
    assert not hasattr(p, "__array__")
    with pytest.raises(AttributeError) as err:
        p.__length_hint__
    assert not isinstance(err.value, qv.AutomationError)
    with pytest.raises(AttributeError):
        p.__foo__ = 1


def test_automation_error_attributes_and_pickle():
    err = qv.AutomationError(0x8004C356, "Quirvana OLE Server", "Empresa No Abierta")
    assert (err.number, err.source, err.description) == (
        0x8004C356, "Quirvana OLE Server", "Empresa No Abierta")
    assert str(err) == "Empresa No Abierta"
    back = pickle.loads(pickle.dumps(err))
    assert (back.number, back.source, back.description) == (err.number, err.source, err.description)
    with pytest.raises(qv.AutomationError) as caught:
        qv.CreateObject("Brivane70.NoSuchClass")
    assert caught.value.number == 429
    assert "Brivane70.NoSuchClass" in caught.value.description


def test_property_get_let_and_generic_access():
    p = qv.CreateObject("Brivane70.PlanClass")
    p.let("titulo", "Caja")
    assert p.get("TITULO") == "Caja" and p.titulo == "Caja"
    p.let("DebeEnero", value=12)  # the value by its parameter name
    assert p.call("debeenero") == 12.0  # call falls back to the property get
    with pytest.raises(TypeError):
        p.let("titulo")  # no value
    with pytest.raises(qv.AutomationError) as err:
        p.get("titulo", 1)  # the get takes no argument
    assert err.value.number == 450


def test_keyword_arguments_by_parameter_name():
    c = qv.Collection()
    c.Add(Item="a")
    c.call("Add", item="b")  # parameter names ignore letter case
    assert c.Item(Index=2) == "b"
    assert c.call("item", INDEX=1) == "a"
    with pytest.raises(qv.AutomationError) as err:
        c.Add(Elemento="c")
    assert err.value.number == 448
    assert "Elemento" in err.value.description
    with pytest.raises(qv.AutomationError) as err:
        c.Add("c", Item="d")  # given twice
    assert err.value.number == 450
    with pytest.raises(qv.AutomationError) as err:
        c.Add()
    assert err.value.number == 449
    with pytest.raises(qv.AutomationError) as err:
        c.Add(1, 2)
    assert err.value.number == 450
    assert len(c) == 2


def test_byref_receives_what_the_server_writes():
    s = qv.CreateObject("Brivane70.StrBuilder")
    ref = qv.ByRef(1234)  # a number: the parameter is a text by reference
    s.Append(ref)
    assert ref.value == "1234"  # written back converted to the parameter's type
    assert s.ToString() == "1234"
    by_keyword = qv.ByRef(5.5)
    s.call("PrePend", Str=by_keyword)
    assert by_keyword.value == "5.5"
    assert s.ToString() == "5.51234"
    assert repr(qv.ByRef("a")) == "ByRef('a')"
    # A plain value passed where the parameter is by reference stays as it is.
    plain = 7
    s.Append(plain)
    assert plain == 7
    # A ByRef in a by-value parameter keeps its value.
    c = qv.Collection()
    keep = qv.ByRef([1, 2])
    c.Add(keep)
    assert keep.value == [1, 2]
    assert c.Item(1) == (1, 2)


def test_callables_and_their_documentation():
    s = qv.CreateObject("Brivane70.StrBuilder")
    append = s.Append
    assert callable(append)
    doc = append.__doc__
    assert doc.startswith("Append(Str)")
    assert "Str: String, by reference" in doc
    assert "StrBuilder.Append, method" in doc
    assert "Append" in repr(append)
    c = qv.Collection()
    assert "Index: Long" in c.Item.__doc__
    assert "-> Long" not in c.Add.__doc__
    assert c.Count == 0  # a property without arguments is its value


def test_collection_iteration_len_identity():
    c = qv.Collection()
    assert len(c) == 0 and list(c) == []
    assert bool(c)  # an object is true even when empty; no object is None
    for v in ("a", 2, 3.5):
        c.Add(v)
    assert len(c) == 3 and c.Count == 3
    assert list(c) == ["a", 2, 3.5]
    assert [x for x in c] == ["a", 2, 3.5]
    # Live iteration: removing behind the iterator never breaks it.
    seen = []
    for x in c:
        seen.append(x)
        if len(seen) == 1:
            c.Remove(1)
    assert seen == ["a", 3.5]
    with pytest.raises(qv.AutomationError) as err:
        c.Item(5)
    assert err.value.number == 9
    p = qv.CreateObject("Brivane70.PlanClass")
    with pytest.raises(TypeError):
        len(p)
    with pytest.raises(TypeError):
        iter(p)
    c2 = qv.Collection()
    c2.Add(c)
    assert c2.Item(1) == c and c2.Item(1) != c2 and c != "c"
    assert hash(c2.Item(1)) == hash(c)
    assert len({c, c2.Item(1), c2}) == 2
    assert "Collection of 2 items" in repr(c)
    assert "PlanClass" in repr(p)


def test_dir_lists_member_names_once():
    p = qv.CreateObject("Brivane70.PlanClass")
    names = dir(p)
    assert "Cuenta" in names and "coldebe" in names and "DebeEnero" in names
    assert names.count("Cuenta") == 1  # get and let appear once
