// The test users of the identity stand-in. Each covers a shape of account
// the page must handle: a plain one, one without a display name, one
// without an e-mail claim, one whose address has capitals and "+", and one
// whose name is not ASCII (and not all in the Basic Multilingual Plane).
export const TEST_USERS = Object.freeze(
  [
    {
      id: 'alice',
      name: 'Alice Example',
      email: 'alice@contoso.quorvend.test',
      username: 'alice@contoso.quorvend.test',
      oid: '0b6a3c52-5d0e-4f41-9c8a-2e7b1f9d4a01',
    },
    {
      id: 'noname',
      name: null,
      email: 'noname@contoso.quorvend.test',
      username: 'noname@contoso.quorvend.test',
      oid: '7e2d91c4-8a3b-4d6f-b105-3c9e8f2a6b02',
    },
    {
      id: 'nomail',
      name: 'Nora Nomail',
      email: null,
      username: 'nora.nomail@contoso.quorvend.test',
      oid: 'c41f0a87-2e6d-4b93-8f7a-5d1c3e9b0a03',
    },
    {
      id: 'capitals',
      name: 'Carl Capitals',
      email: 'Carl.Capitals+QA@Contoso.Quorvend.test',
      username: 'Carl.Capitals+QA@Contoso.Quorvend.test',
      oid: '5a9c7e13-6b2f-4e08-a3d4-9f0b1c7e2d04',
    },
    {
      id: 'unicode',
      name: 'Zoë Ångström-Łukasiewicz 山田 𝒬',
      email: 'zoe@contoso.quorvend.test',
      username: 'zoe@contoso.quorvend.test',
      oid: 'e8d3b6f0-4c1a-4a7e-9b52-6f2d8a0c1e05',
    },
  ].map((user) => Object.freeze(user)),
);
