// The class tags of the transformation family, for the module's class list.
#pragma once

#include "python/transform/py_analysis_cache.h"
#include "python/transform/py_analysis_results.h"
#include "python/transform/py_builtin_passes.h"
#include "python/transform/py_ifelse_pass.h"
#include "python/transform/py_ir.h"
#include "python/transform/py_log_element.h"
#include "python/transform/py_pass_bases.h"
#include "python/transform/py_pass_manager.h"
#include "python/transform/py_pipeline.h"
#include "python/transform/py_transformation_outcome.h"
