// Chart of accounts queries.
