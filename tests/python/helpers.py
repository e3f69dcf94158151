"""Small readers shared by the Python tests."""


def lin(e):
    """The linear terms of an expression as (name, bias) pairs, in its order."""
    return [(v.name, b) for v, b in e.linear_items()]
