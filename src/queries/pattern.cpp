// Patterns of the ledger queries.
