import { describe, expect, it } from "vitest";
import { readBlobAddress } from "@/lib/blob-address";

describe("readBlobAddress", () => {
  it("reads a name with folders, '@' and '+' and a token as they stand, and fills back to the same URL", () => {
    const url =
      "https://devstoreaccount1.blob.core.windows.net/comparisons-done/ann+qa@example.com/run 1/error_map.png" +
      "?sv=2025-11-05&sig=a%2Bb%3D";
    const address = readBlobAddress(url);
    expect(address).toEqual({
      storageAccount: "devstoreaccount1",
      containerName: "comparisons-done",
      blobName: "ann+qa@example.com/run 1/error_map.png",
      sasToken: "sv=2025-11-05&sig=a%2Bb%3D",
    });
    const { storageAccount, containerName, blobName, sasToken } = address!;
    expect(`https://${storageAccount}.blob.core.windows.net/${containerName}/${blobName}?${sasToken}`).toBe(url);
  });

  it.each([
    ["http://acct.blob.core.windows.net/c/b.png?sv=1", "not https"],
    ["https://acct.blob.core.windows.net/c/b.png", "no token"],
    ["https://acct.blob.core.windows.net/c?sv=1", "no blob name"],
    ["https://acct.blob.core.windows.net//b.png?sv=1", "empty container"],
    ["https://acct/c/b.png?sv=1", "no domain"],
    ["https://user@acct.blob.core.windows.net/c/b.png?sv=1", "a user before the host"],
    ["https://Acct.blob.core.windows.net/c/b.png?sv=1", "not an account name"],
    ["quorvend://localhost/images/map.png", "the page's own file"],
  ])("refuses %s (%s)", (url) => {
    expect(readBlobAddress(url)).toBeNull();
  });
});
