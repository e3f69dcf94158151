"""Import the module and show which version is installed."""
import _ov

print(f"_ov {_ov.__version__}")
