// The renderers of every text form, in one include for the binding layer.
// Each renderer appends to a caller's string: plain texts for str and repr,
// the solution tables for print. The forms that read variable names return
// a `Status` (a variable removed from its environment is
// `VariableNotExisting`); the others cannot fail.
#pragma once

#include "io/constr/constraint_text.h"
#include "io/constr_coll/collection_text.h"
#include "io/env/environment_text.h"
#include "io/expr/expression_text.h"
#include "io/format_mode.h"
#include "io/model/model_text.h"
#include "io/number_forms.h"
#include "io/sol/solution_repr.h"
#include "io/sol/solution_text.h"
#include "io/specs_text.h"
#include "io/timing/timing_text.h"
#include "io/var/bounds_text.h"
#include "io/var/variable_text.h"
