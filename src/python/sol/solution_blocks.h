// The member blocks of `PySolution`, one per file, listed by the class's
// definition in py_solution.cpp.
#pragma once

#include "python/binding/class_registry.h"

namespace ov::py {

extern const MemberBlock kSolutionNewBlock;         // __new__
extern const MemberBlock kSolutionFromDictsBlock;   // from_dict, from_dicts
extern const MemberBlock kSolutionFromArraysBlock;  // from_arrays
extern const MemberBlock kSolutionFromCountsBlock;  // from_counts
extern const MemberBlock kSolutionMergeBlock;       // from_random, from_many
extern const MemberBlock kSolutionStatisticsBlock;  // statistics, aggregate, filtering
extern const MemberBlock kSolutionColumnsBlock;     // add_var(s), remove_var(s)
extern const MemberBlock kSolutionPropertiesBlock;  // properties and setters

// Members of other classes that take or give solutions.
extern const MemberBlock kModelEvaluationBlock;       // PyModel: evaluate, evaluate_sample, violated_constraints
extern const MemberBlock kExpressionEvaluationBlock;  // PyExpression: evaluate

}  // namespace ov::py
