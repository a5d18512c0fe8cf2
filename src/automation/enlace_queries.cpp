// Link-object members of the chart of accounts queries: LeerPlan and
// LeerPlanEx.
