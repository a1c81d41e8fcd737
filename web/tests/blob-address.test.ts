import { describe, expect, it } from "vitest";
import { readBlobAddress } from "@/lib/blob-address";

describe("readBlobAddress", () => {
  it("reads an unencoded name with folders, '@' and '+' and a token as they stand", () => {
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

  it("decodes the names the host percent-encodes, and keeps the token as it stands", () => {
    const url =
      "https://devstoreaccount1.blob.core.windows.net/comparisons-done/ann%2Bqa%40example.com/run%201/" +
      "50%25%20%23%3F%C3%BC.png?sv=2025-11-05&sig=a%2Bb%3D";
    expect(readBlobAddress(url)).toEqual({
      storageAccount: "devstoreaccount1",
      containerName: "comparisons-done",
      blobName: "ann+qa@example.com/run 1/50% #?\u00fc.png",
      sasToken: "sv=2025-11-05&sig=a%2Bb%3D",
    });
  });

  it.each([
    ["http://acct.blob.core.windows.net/c/b.png?sv=1", "not https"],
    ["https://acct.blob.core.windows.net/c/b%FF.png?sv=1", "an escape that is not UTF-8"],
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
