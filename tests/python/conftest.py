"""Puts the build tree with `_ov` and the test-only extension `_ov_testing`
first on the path (build_tree.py), imports NumPy before any test does, and
holds the fixtures the test files share."""
import pytest

from build_tree import import_numpy_unwatched, load_testing_module

import_numpy_unwatched()
load_testing_module()


@pytest.fixture
def env():
    """A fresh environment."""
    from _ov import PyEnvironment
    return PyEnvironment()


@pytest.fixture
def x(env):
    """A binary variable named x in `env`."""
    from _ov import PyVariable, PyVtype
    return PyVariable("x", PyVtype.Binary, env=env)
